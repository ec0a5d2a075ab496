// Every object that exists once per process, a line each: what it holds,
// the file that owns it, and its accessor. A run starts with each in its
// start-up state; ResetProcessState returns them all to it.
//
//   write-failure budget  platform/file_system.cpp   platform::SetWriteFailureAfter (tests)
//   file being written    platform/file_system.cpp   (removed if the run is interrupted)
//   refused temporaries   platform/file_system.cpp   platform::SetTemporaryFilesRefused (tests)
//   the same three        platform/file_system_windows.cpp (the Windows build)
//   run log               messages/run_log.cpp       TheRunLog (opened once, never reset)
//   error record          messages/error_record.cpp  TheErrorRecord
//   ROM image             rom/rom_image.cpp          TheRomImage (its mapping too)
//   command's image       rom/rom_image.cpp          CurrentRomHandle
//   given mapping         rom/rom_image.cpp          GivenMapping (--mapping)
//   character tables      text/char_table.cpp        TheCharTable
//   string searches       text/string_search.cpp     TheSearchState
//   DTE results           text/dte_analysis.cpp      TheDteResults
//   tile cache            graphics/rom_tiles.cpp     graphics::TheTileCache
//   patch session         patch/patch_file.cpp       CurrentPatchSession (its CPU too)
//   session serials       patch/patch_session.cpp    (only ever counts up; never reset)
//   code image            patch/decompiler.cpp       patch::TheRomCodeImage (reads the image)
//   session decoder       patch/decompiler.cpp       (its decode cache; ForgetSessionDecoder)
#pragma once

// Returns every object above except the run log to its start-up state (the
// name of the file being written is cleared by each write itself):
// no image, no tables, no session, no error, no injected write failure,
// no mapping. For tests, which run many commands in one
// process; a test never depends on what an earlier one left behind.
void ResetProcessState();
