# The sample content, made at build time into ${HARKWELL_SAMPLE_CONTENT_DIR}: the tracks' MP3 files (speech by
# espeak-ng, encoded by FFmpeg), the one-hour benchmark track, tracks.json and the catalogue ListAlbum.plist
# whose sizes and times are those of the files. Included from the top level before resources/ and src/, so that
# HARKWELL_CATALOGUE_FILE is known when the application's resources are set up.
find_package(Python3 COMPONENTS Interpreter)
find_program(HARKWELL_ESPEAK_NG espeak-ng)
find_program(HARKWELL_FFMPEG ffmpeg)
find_program(HARKWELL_FFPROBE ffprobe)

set(HARKWELL_SAMPLE_CONTENT_DIR ${CMAKE_BINARY_DIR}/sample-content)
if(Python3_Interpreter_FOUND AND HARKWELL_ESPEAK_NG AND HARKWELL_FFMPEG AND HARKWELL_FFPROBE)
    set(content_source ${CMAKE_CURRENT_LIST_DIR}/content)
    set(HARKWELL_CATALOGUE_FILE ${HARKWELL_SAMPLE_CONTENT_DIR}/ListAlbum.plist)
    add_custom_command(
        OUTPUT ${HARKWELL_CATALOGUE_FILE} ${HARKWELL_SAMPLE_CONTENT_DIR}/tracks.json
        COMMAND Python3::Interpreter ${content_source}/generate.py
            --description ${content_source}/catalogue.json
            --out ${HARKWELL_SAMPLE_CONTENT_DIR}
            --port ${HARKWELL_SAMPLE_PORT}
            --espeak ${HARKWELL_ESPEAK_NG} --ffmpeg ${HARKWELL_FFMPEG} --ffprobe ${HARKWELL_FFPROBE}
        DEPENDS ${content_source}/generate.py ${content_source}/catalogue.json
        COMMENT "Making the sample audio and catalogue"
        VERBATIM)
    add_custom_target(harkwell_sample_content ALL DEPENDS ${HARKWELL_CATALOGUE_FILE})
else()
    message(WARNING "espeak-ng, ffmpeg, ffprobe or python3 missing: no sample audio; "
                    "the committed resources/ListAlbum.plist is bundled instead")
endif()
