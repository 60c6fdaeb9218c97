#pragma once

namespace Nolvane {

// Registers every scene of the program under its identifier: the main window and the help page in
// "Main", the pages in "Content", and the interface files of the tables. Done by the application delegate
// before the first window opens (tests call it themselves); registering again replaces the same scenes.
void registerAppScenes();

} // namespace Nolvane
