#pragma once

// Applies the platform rules of platform/platformrules.h to the running
// program: the working folder (created when it is missing) and the font
// substitutes. Called once, after the QApplication is made.
void setUpPlatform();
