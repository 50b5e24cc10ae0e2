// CPU per picture of each format and size, one thread, every picture new:
// what a cold server request or a batch file costs beyond the HTTP and the disk.
#pragma once

// Prints a row a format and size for the pack at resources (names avatars a
// row), at every size and format or only at onlySize (if not 0) in onlyFormat
// (if not NULL).
int ReportCoders(const char *resources, int names, int onlySize, const char *onlyFormat);

// Prints CPU and bytes of each lossless WebP effort level at sizes up to 256.
int ReportWebpLevels(const char *resources, int names);
