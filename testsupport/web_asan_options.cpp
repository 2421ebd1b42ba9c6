// SPDX-License-Identifier: MIT
// The sanitizers' defaults for the web tests only. Chromium inside Qt WebEngine deletes
// some of its own objects through a base of another size, and keeps allocations alive
// past exit on its own threads; that is not our code and cannot be fixed here, so the
// size check is off and leaks from inside Qt WebEngine's core are not reported in this
// program (nor fontconfig's caches, which Chromium fills on its threads). Values given
// in ASAN_OPTIONS still win.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}
