#pragma once

namespace tavimo {

// The interactive life of the program: the show window, the options window and the slides,
// until the user ends the program.
void runShow();

}  // namespace tavimo
