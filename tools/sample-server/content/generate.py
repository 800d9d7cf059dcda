#!/usr/bin/env python3
"""Makes the sample content from catalogue.json: one MP3 per track (speech from espeak-ng, an optional tone
interlude, encoded by FFmpeg), the long benchmark track, the catalogue ListAlbum.plist whose sizes and times
are those of the files, and tracks.json (artist, title, album by path) for the server's ICY metadata.

Incremental: a track is only made again when its inputs change (.cache.json in the output folder)."""

import argparse
import concurrent.futures
import hashlib
import json
import os
import plistlib
import subprocess
import sys
import tempfile

# Raise when the way a track is made changes, so that old files are made again.
RECIPE = 4


def run(cmd):
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("command failed: %s\n%s" % (" ".join(cmd), result.stderr))
    return result.stdout


def probe_duration(ffprobe, path):
    out = run([ffprobe, "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path])
    return float(out.strip())


def time_text(seconds):
    total = int(round(seconds))
    return "%02d:%02d" % (total // 60, total % 60)


def size_text(size_bytes):
    return "%.2f" % (size_bytes / 1048576.0)


def interlude_source(seconds, rate):
    # A quiet two-note chord that swells and fades, so a long track is not silence.
    expr = ("0.08*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.2*t))"
            "+0.05*sin(2*PI*330*t)*(0.6+0.4*cos(2*PI*0.13*t))")
    return "aevalsrc=%s:s=%d:d=%.2f" % (expr, rate, seconds)


# Speech stronger on the left, so that the two channels' levels differ.
STEREO_PAN = "pan=stereo|c0=c0|c1=0.45*c0"


def encode_args(audio, filtered=False):
    args = ["-codec:a", "libmp3lame", "-b:a", "%dk" % audio["kbps"], "-ar", str(audio["rate"])]
    if audio["channels"] == 2:
        if not filtered:
            args += ["-af", STEREO_PAN]
    else:
        args += ["-ac", "1"]
    return args


def make_track(tools, track, out_path, tags):
    os.makedirs(os.path.dirname(out_path), exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        speech = os.path.join(tmp, "speech.wav")
        run([tools.espeak, "-v", track["voice"], "-s", str(track["speed"]), "-w", speech, track["text"]])
        audio = track["audio"]
        cmd = [tools.ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-i", speech]
        filtered = track.get("interlude", 0) > 0
        if filtered:
            graph = ("[0:a]aresample=22050,aformat=channel_layouts=mono[s];"
                     "[1:a]aformat=channel_layouts=mono[i];[s][i]concat=n=2:v=0:a=1")
            graph += (",%s[out]" % STEREO_PAN) if audio["channels"] == 2 else "[out]"
            cmd += ["-f", "lavfi", "-i", interlude_source(track["interlude"], 22050),
                    "-filter_complex", graph, "-map", "[out]"]
        for key, value in tags.items():
            cmd += ["-metadata", "%s=%s" % (key, value)]
        tmp_out = os.path.join(tmp, "out.mp3")
        run(cmd + encode_args(audio, filtered) + [tmp_out])
        os.replace(tmp_out, out_path)


def make_long_track(tools, spec, out_path):
    # A short spoken clip, encoded once and then repeated frame by frame to the full length.
    os.makedirs(os.path.dirname(out_path), exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        speech = os.path.join(tmp, "speech.wav")
        run([tools.espeak, "-v", spec["voice"], "-s", str(spec["speed"]), "-w", speech, spec["text"]])
        clip = os.path.join(tmp, "clip.mp3")
        run([tools.ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-i", speech, "-af", "apad=pad_dur=1",
             "-write_xing", "0"] + encode_args(spec["audio"]) + [clip])
        # Counted in frames: a time limit on a copied, looped input overshoots.
        samples_per_frame = 1152 if spec["audio"]["rate"] >= 32000 else 576
        frames = round(spec["seconds"] * spec["audio"]["rate"] / samples_per_frame)
        tmp_out = os.path.join(tmp, "long.mp3")
        run([tools.ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-stream_loop", "-1", "-i", clip,
             "-frames:a", str(frames), "-c", "copy", "-metadata", "title=" + spec["title"],
             "-metadata", "artist=" + spec["artist"], "-metadata", "album=" + spec["album"], tmp_out])
        os.replace(tmp_out, out_path)


def digest(*parts):
    return hashlib.sha1(json.dumps([RECIPE] + list(parts), sort_keys=True).encode()).hexdigest()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--description", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--espeak", default="espeak-ng")
    parser.add_argument("--ffmpeg", default="ffmpeg")
    parser.add_argument("--ffprobe", default="ffprobe")
    parser.add_argument("--copy-catalogue", help="also write the catalogue here")
    tools = parser.parse_args()

    with open(tools.description, encoding="utf-8") as f:
        description = json.load(f)
    out = tools.out
    os.makedirs(out, exist_ok=True)
    cache_path = os.path.join(out, ".cache.json")
    try:
        with open(cache_path, encoding="utf-8") as f:
            cache = json.load(f)
    except (OSError, ValueError):
        cache = {}

    defaults = description["defaults"]
    base_url = "http://127.0.0.1:%d/" % tools.port
    jobs = []  # (relative path, key, function)
    books = []
    for book in description["books"]:
        audio = dict(defaults["audio"], **book.get("audio", {}))
        tracks = []
        for track in book["tracks"]:
            relative = "audio/%s/%s" % (book["folderdown"], track["file"])
            full = dict(track, audio=audio, voice=book.get("voice", defaults["voice"]),
                        speed=track.get("speed", book.get("speed", defaults["speed"])))
            tags = {"title": track["name"], "artist": book["author"], "album": book["name"]}
            key = digest(full["text"], full["voice"], full["speed"], full.get("interlude", 0), audio, tags)
            jobs.append((relative, key, lambda p, full=full, tags=tags: make_track(tools, full, p, tags)))
            tracks.append((relative, track))
        books.append((book, tracks))

    long_spec = dict(description["long_track"])
    long_spec["audio"] = dict(defaults["audio"], **long_spec.get("audio", {}))
    long_spec.setdefault("voice", defaults["voice"])
    long_spec.setdefault("speed", defaults["speed"])
    jobs.append((long_spec["file"], digest(long_spec),
                 lambda p: make_long_track(tools, long_spec, p)))

    def build(job):
        relative, key, function = job
        path = os.path.join(out, relative)
        entry = cache.get(relative)
        if entry and entry.get("key") == key and os.path.isfile(path) \
                and os.path.getsize(path) == entry.get("size"):
            return relative, entry
        function(path)
        return relative, {"key": key, "size": os.path.getsize(path),
                          "duration": probe_duration(tools.ffprobe, path)}

    workers = max(1, min(8, os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        results = dict(pool.map(build, jobs))
    cache = results
    with open(cache_path, "w", encoding="utf-8") as f:
        json.dump(cache, f, indent=1, sort_keys=True)

    catalogue = {}
    metadata = {}
    for index, (book, tracks) in enumerate(books):
        elements = {}
        total = 0
        for number, (relative, track) in enumerate(tracks):
            info = results[relative]
            total += info["size"]
            elements["song%d" % number] = {
                "name": track["name"],
                "time": time_text(info["duration"]),
                "size": size_text(info["size"]),
                "url": base_url + relative,
                "lyrics": track["text"],
            }
            metadata[relative] = {"artist": book["author"], "title": track["name"], "album": book["name"]}
        catalogue["audiobook%d" % index] = {
            "key": "audiobook%d" % index,
            "name": book["name"],
            "author": book["author"],
            "number": str(len(tracks)),
            "size": size_text(total),
            "cover": book["cover"],
            "cover_large": book["cover_large"],
            "description": book["description"],
            "folderdown": book["folderdown"],
            "elements": elements,
        }
    metadata[long_spec["file"]] = {"artist": long_spec["artist"], "title": long_spec["title"],
                                   "album": long_spec["album"]}

    with open(os.path.join(out, "tracks.json"), "w", encoding="utf-8") as f:
        json.dump(metadata, f, indent=1, sort_keys=True, ensure_ascii=False)
    data = plistlib.dumps(catalogue, fmt=plistlib.FMT_XML, sort_keys=True)
    # The document type line names a vendor's web site; property-list readers do not need it.
    data = b"".join(line for line in data.splitlines(keepends=True) if not line.startswith(b"<!DOCTYPE"))
    for target in [os.path.join(out, "ListAlbum.plist")] + ([tools.copy_catalogue] if tools.copy_catalogue else []):
        with open(target + ".tmp", "wb") as f:
            f.write(data)
        os.replace(target + ".tmp", target)


if __name__ == "__main__":
    main()
