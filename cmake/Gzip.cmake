# SPDX-License-Identifier: Apache-2.0
# cmake -DIN=<file> -DOUT=<file.gz> -P Gzip.cmake: one gzip stream holding IN.
get_filename_component(dir ${OUT} DIRECTORY)
get_filename_component(name ${IN} NAME)
file(MAKE_DIRECTORY ${dir}/gzip-stage)
file(COPY_FILE ${IN} ${dir}/gzip-stage/${name})
file(ARCHIVE_CREATE OUTPUT ${OUT} PATHS ${dir}/gzip-stage/${name} FORMAT raw COMPRESSION GZip)
