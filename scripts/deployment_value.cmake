# Prints one value of a deployment file: cmake -DFILE=... -DNAME=... -DCMAKE_BINARY_DIR=... -P this
include("${FILE}")
message("${${NAME}}")
