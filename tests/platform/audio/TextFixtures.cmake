# Files that are not audio, for the cases that must refuse them.
file(WRITE ${fixtures}/notes.mp3 "Shopping list: milk, bread, a longer rope.\n")
file(WRITE ${fixtures}/empty.mp3 "")
# A playlist that points at a local file: a stream player must not follow it.
file(WRITE ${fixtures}/local.m3u8 "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile://${fixtures}/tone-1s.mp3\n#EXT-X-ENDLIST\n")
