// The program lines that steer the flow: where a run is entered, and the
// steps of the text choice that the flow goes back to or the error handler
// resumes at. Each is also the line its step reports; the other lines only
// name their steps for the fatal report and are written where they stand.
#pragma once

namespace vellican {

// No program line: a run from its first step, the title screen.
inline constexpr int kRunStart = 0;
// The text choice from the top: the screen cleared, the handler armed,
// the listing and the name entry. A name of the wrong length and a text
// too long for the board come back here.
inline constexpr int kTextChoiceLine = 19;
// The test of the name's length: where the 80-column program's handler
// resumes with the new name.
inline constexpr int kNameLengthLine = 41;
// The extension added to the name: where the 40-column program's handler
// resumes, so its new name goes without the length test.
inline constexpr int kExtensionLine = 45;
// The open of the text on channel 1. A rule that hides no letter of the
// text comes back here, to read it again after another choice of rule.
inline constexpr int kOpenLine = 50;
// Every step of the error handler.
inline constexpr int kHandlerLine = 800;

}  // namespace vellican
