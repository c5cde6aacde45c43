// Marks an entry point of libHOLTAR.so. Every object of the library is built
// with hidden visibility, so only functions marked HOLTAR_EXPORT (with C
// linkage) are seen by the loader; everything else stays inside the library.
#pragma once

#define HOLTAR_EXPORT __attribute__((visibility("default")))
