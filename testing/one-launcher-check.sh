#!/bin/bash
# Tests and benchmarks start zuldar-server only through testing/ServerProcess:
# no other C++ file reads the line where the server says it listens, no other
# CMake file hands out the server program's path. Argument: the source tree.
set -u
cd "$1" || exit 2
found=$( (grep -rlE --include='*.cpp' --include='*.h' 'escuchando en' . | grep -vE '^\./(server/main\.cpp|testing/ServerProcess\.cpp|build[^/]*/)'
          grep -rl --include='CMakeLists.txt' --include='*.cmake' 'TARGET_FILE:zuldar-server' . | grep -vE '^\./(testing/CMakeLists\.txt|build[^/]*/)') )
if [ -n "$found" ]; then
  echo "zuldar-server se arranca fuera de testing/ServerProcess:"
  echo "$found"
  exit 1
fi
