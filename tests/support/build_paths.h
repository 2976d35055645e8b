// SPDX-License-Identifier: Apache-2.0
// The source folder and the programs of this build that tests run, as absolute paths. Kept in one
// generated file of the build folder (tests/build_paths.cpp), so that the other test files do not
// depend on where the clone is and the compiler cache serves them to every clone.
#pragma once

namespace kestrium::test {

extern const char* const kSourceDir;
extern const char* const kToolExe;
extern const char* const kFarmsimExe;
extern const char* const kWindowProbeExe;
extern const char* const kWindowModule;  // the window's loadable module; empty on Windows

}  // namespace kestrium::test
