#!/bin/bash
# Fails when any of the given programs would load a Qt library: the dynamic linker's view of what
# the build's layering promises (cmake/Layers.cmake checks the link lines).
status=0
for program in "$@"; do
    if ! libraries=$(ldd "$program"); then
        echo "cannot list the libraries of $program" >&2
        status=1
    elif qt=$(grep -i 'libQt' <<<"$libraries"); then
        echo "$program loads Qt:" >&2
        echo "$qt" >&2
        status=1
    fi
done
exit $status
