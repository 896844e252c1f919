// Probes the post-rules use to confirm or refine a generic answer of the archive family: a JAR
// by "META-INF/" among its first entries, a ZIP archive behind a prefix as its readers find it,
// ISO 9660 images by their volume descriptors, Apple disk images by their trailer and Atari ATR
// disk images by their header. The (path, size) forms are thin wrappers that open the file.
#pragma once

#include <string>

#include "core/ByteSource.h"

bool isJAR(const kiv::ByteSource& src);
bool isJAR(const std::string& path, unsigned long size);
// A ZIP archive that ends the file, found as unzip and 7za find one behind a stub (a zipapp's
// interpreter line, a few bytes of junk): the end record, the central directory that ends
// where it starts (its recorded offset plus the prefix's length, zero when the offsets were
// adjusted) and the first member's local header there. False behind a program's "MZ" stub
// (a self-extractor, whatever its archive's offsets) and for packages built on ZIP (a
// manifest under META-INF/, Office content types, an Android manifest, drawing metadata).
bool isZipBehindPrefix(const kiv::ByteSource& src);
bool isISO(const kiv::ByteSource& src);
bool isISO(const std::string& path);
bool isDMG(const kiv::ByteSource& src);
bool isDMG(const std::string& path, unsigned long size);
bool isATR(const kiv::ByteSource& src);
bool isATR(const std::string& path, unsigned long size);
