#!/bin/sh
# strip as Debian's dh_strip does for programs: also the compiler's .comment and the .note
# sections, which a stripped program does not need. CMake calls it as CMAKE_STRIP.
exec strip --remove-section=.comment --remove-section=.note "$@"
