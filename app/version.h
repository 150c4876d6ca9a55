/*
 * Gives the version as a literal macro, which can join adjacent string literals.
 */
#pragma once
#define FERRULE_VERSION_STRING "0.1.0"
