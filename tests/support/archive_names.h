#pragma once
// The keyed archive's value types by their short names, for the tests that
// build and read archives by hand: `using namespace archivetest;`.
#include "platform/archive/keyed_archive.h"
#include "platform/color/rgb_color.h"

namespace archivetest {

using platform::ArchiveAllowedClasses;
using platform::ArchiveArray;
using platform::ArchiveDictionary;
using platform::ArchiveObject;
using platform::ArchiveValue;
using platform::RGBColor;

}  // namespace archivetest
