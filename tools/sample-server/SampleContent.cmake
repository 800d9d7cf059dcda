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
    # Every audio file is an output, so that a deleted one is made again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${content_source}/catalogue.json)
    file(READ ${content_source}/catalogue.json description)
    string(JSON long_file GET "${description}" long_track file)
    set(audio_files ${HARKWELL_SAMPLE_CONTENT_DIR}/${long_file})
    string(JSON book_count LENGTH "${description}" books)
    math(EXPR last_book "${book_count} - 1")
    foreach(b RANGE ${last_book})
        string(JSON folder GET "${description}" books ${b} folderdown)
        string(JSON track_count LENGTH "${description}" books ${b} tracks)
        math(EXPR last_track "${track_count} - 1")
        foreach(t RANGE ${last_track})
            string(JSON file GET "${description}" books ${b} tracks ${t} file)
            list(APPEND audio_files "${HARKWELL_SAMPLE_CONTENT_DIR}/audio/${folder}/${file}")
        endforeach()
    endforeach()
    add_custom_command(
        OUTPUT ${HARKWELL_CATALOGUE_FILE} ${HARKWELL_SAMPLE_CONTENT_DIR}/tracks.json ${audio_files}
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
