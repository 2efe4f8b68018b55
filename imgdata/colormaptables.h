#pragma once

// The published colour tables the maps are made of: 256 entries of red, green and blue from 0 to 1.
extern const float viridisTable[256][3];
extern const float magmaTable[256][3];
extern const float infernoTable[256][3];
extern const float cividisTable[256][3];
extern const float turboTable[256][3];
