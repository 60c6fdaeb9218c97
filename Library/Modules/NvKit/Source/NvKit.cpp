// The device library. Its types live in the folders beside this file.
