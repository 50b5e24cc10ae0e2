// CPU per picture of each format and size, one thread, every picture new:
// what a cold server request or a batch file costs beyond the HTTP and the disk.
#pragma once

// Prints a row a format and size for the pack at resources (names avatars a row).
int ReportCoders(const char *resources, int names);

// Prints CPU and bytes of each lossless WebP effort level at sizes up to 256.
int ReportWebpLevels(const char *resources, int names);
