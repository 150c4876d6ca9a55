// Start-up's filling of the machine's services table (core/services.h) with the modules above the
// machine.
#pragma once

// Every entry of psx_services set to the product's module; called first thing in start-up, and by
// tests that bring up the whole machine as start-up does.
void fill_services();
