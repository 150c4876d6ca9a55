// The executable a disc boots, read as the generator reads it for game.toml: the file SYSTEM.CNF's
// BOOT line names (PSX.EXE when the disc has no SYSTEM.CNF or no BOOT line), through ISO 9660.
#pragma once

#include <filesystem>
#include <string>

#include "config/config_loader.h"

// The boot file of a SYSTEM.CNF text: the first BOOT line's value without its "cdrom:" device,
// version and leading separators ("SLUS_123.45", "DIR\MAIN.EXE"); PSX.EXE without a BOOT line;
// empty when the line names no file.
std::string system_cnf_boot_file(const std::string &system_cnf);

// The image's boot executable: its name and header, or why it could not be read.
FerruleV4::DiscBootExe read_disc_boot_exe(const std::filesystem::path &disc);

// What the game.toml reader gets for the run's disc: --disc when given (cli_disc not empty), else
// the first of game.toml's discs.
FerruleV4::DiscBootReader disc_boot_reader(const std::string &cli_disc);
