#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

The seeds imitate what players and editors write into playlists: CR LF, LF and bare-CR line
ends, byte-order marks, player directives, fractional, negative and hexadecimal durations,
relative, absolute, drive-letter and URL paths, Windows-1251 and UTF-8 titles, empty lines and
very long lines. Run it again after changing it; the output is the same every time.

The reader and round-trip targets take two leading bytes that choose how the rest is read and
written (see the top of fuzz/reader.cpp and fuzz/roundtrip.cpp); the playlists get them here,
spread so that the seeds together start from many different piece and buffer sizes.
"""

import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def cp1251(text):
    return text.encode("cp1251")


def utf8(text):
    return text.encode("utf-8")


def lines(parts, end=b"\r\n", final=True):
    data = end.join(parts)
    return data + end if final else data


TITLE_RU = "Тихий вечер у реки"
TITLE_RU2 = "Песня о дальней дороге"

PLAYLISTS = {
    "crlf_basic.m3u": lines([
        b"#EXTM3U",
        b"#EXTINF:215,Artist One - First Song",
        b"music/first.mp3",
        b"#EXTINF:187,Artist Two - Second Song",
        b"/home/user/Music/second.mp3",
    ]),
    "lf_basic.m3u": lines([
        b"#EXTM3U",
        b"#EXTINF:301,Band - Long Track",
        b"track01.mp3",
        b"track02.mp3",
    ], end=b"\n"),
    "bare_cr.m3u": lines([
        b"#EXTM3U",
        b"#EXTINF:60,Old Mac Player",
        b"Songs:one.mp3",
        b"#EXTINF:61,Second",
        b"two.mp3",
    ], end=b"\r"),
    "utf8_bom.m3u": b"\xef\xbb\xbf" + lines([
        b"#EXTM3U",
        b"#EXTINF:200," + utf8(TITLE_RU),
        utf8("Музыка/вечер.mp3"),
    ]),
    "utf16_bom.m3u": b"\xff\xfe" + "#EXTM3U\r\n#EXTINF:5,a\r\na.mp3\r\n".encode("utf-16-le"),
    "vlc_options.m3u": lines([
        b"#EXTM3U",
        b"#EXTINF:-1,Radio Stream",
        b"#EXTVLCOPT:network-caching=1000",
        b"#EXTVLCOPT:http-user-agent=Player/1.0",
        b"http://radio.example.net:8000/stream.mp3",
        b"#EXTINF:0,Local",
        b"#EXTGRP:Favourites",
        b"local.mp3",
    ], end=b"\n"),
    "directives.m3u": lines([
        b"#EXTM3U",
        b"#PLAYLIST:Evening",
        b"#EXTALB:Some Album",
        b"#EXTART:Some Artist",
        b"#EXTGENRE:Rock",
        b"#EXTIMG:cover.jpg",
        b"# a plain comment",
        b"#EXTINF:180 tvg-id=\"x\" group-title=\"News\",Channel One",
        b"udp://@239.0.0.1:1234",
        b"#EXTINF:240,Album Track",
        b"#EXTBYT:5120000",
        b"album/track.flac",
    ]),
    "durations.m3u": lines([
        b"#EXTM3U",
        b"#EXTINF:123.45,Fractional",
        b"a.mp3",
    ]),
    "durations_negative.m3u": lines([
        b"#EXTM3U",
        b"#EXTINF:-1,Unknown length",
        b"a.mp3",
        b"#EXTINF:-0,Minus zero",
        b"b.mp3",
        b"#EXTINF: 42,Leading blank",
        b"c.mp3",
        b"#EXTINF:+7,Plus",
        b"d.mp3",
        b"#EXTINF:$FF,Hex dollar",
        b"e.mp3",
        b"#EXTINF:0x7FFFFFFF,Hex",
        b"f.mp3",
        b"#EXTINF:-2147483648,Smallest",
        b"g.mp3",
        b"#EXTINF:2147483647,Largest",
        b"h.mp3",
    ]),
    "duration_overflow.m3u": lines([
        b"#EXTM3U",
        b"#EXTINF:10,Good",
        b"a.mp3",
        b"#EXTINF:2147483648,Too long",
        b"b.mp3",
    ]),
    "paths_mixed.m3u": lines([
        b"#EXTM3U",
        b"relative/song.mp3",
        b"../up/one level.mp3",
        b"./here.ogg",
        b"/absolute/path/song.mp3",
        b"C:\\Music\\Windows song.mp3",
        b"\\Music\\drive relative.mp3",
        b"D:relative on drive.mp3",
        b"\\\\server\\share\\net.mp3",
        b"file:///home/user/Music/url.mp3",
        b"file:/home/user/Music/one%20slash.mp3",
        b"https://example.org/podcast/episode%2001.mp3",
        b"//double//slashes//x.mp3",
    ]),
    "cp1251_titles.m3u": lines([
        b"#EXTM3U",
        b"#EXTINF:245," + cp1251(TITLE_RU),
        cp1251("Сборник\\вечер.mp3"),
        b"#EXTINF:199," + cp1251(TITLE_RU2),
        cp1251("C:\\Музыка\\дорога.mp3"),
    ]),
    "utf8_titles.m3u": lines([
        b"#EXTM3U",
        b"#EXTINF:245," + utf8(TITLE_RU),
        utf8("Сборник/вечер.mp3"),
        b"#EXTINF:12," + utf8("Ça va, déjà vu — ♫"),
        utf8("дорога.mp3"),
    ], end=b"\n"),
    "empty_lines.m3u": b"#EXTM3U\r\n\r\n\r\n#EXTINF:10,Before empty\r\n\r\nafter.mp3\r\n\n\n"
                       b"#EXTINF:11,\r\nuntitled.mp3\r\n\r\n",
    "no_final_newline.m3u": lines([b"#EXTM3U", b"#EXTINF:9,Last", b"last.mp3"], final=False),
    "info_without_path.m3u": lines([
        b"#EXTM3U",
        b"#EXTINF:1,First",
        b"#EXTINF:2,Second",
        b"second.mp3",
        b"#EXTINF:3,Dangling",
    ]),
    "info_without_comma.m3u": lines([b"#EXTM3U", b"#EXTINF:5", b"x.mp3"]),
    "commas_in_title.m3u": lines([b"#EXTM3U", b"#EXTINF:5,One, Two, Three", b"x,y.mp3"]),
    "header_only.m3u": b"#EXTM3U\r\n",
    "header_lowercase.m3u": lines([b"#extm3u", b"a.mp3"]),
    "no_header.m3u": lines([b"song.mp3", b"#EXTINF:1,x", b"y.mp3"]),
    "header_with_attrs.m3u": lines([b"#EXTM3U url-tvg=\"x\"", b"a.mp3"]),
    "mixed_line_ends.m3u": b"#EXTM3U\r\n#EXTINF:1,a\nA.mp3\r#EXTINF:2,b\r\r\nB.mp3\n\r\n",
    "cr_in_title.m3u": b"#EXTM3U\r\n#EXTINF:7,Ti\rtle\r\npa\rth.mp3\r\n",
    "nul_bytes.m3u": b"#EXTM3U\r\n#EXTINF:3,nul\x00title\r\nnul\x00.mp3\r\n",
    "huge_title.m3u": lines([
        b"#EXTM3U",
        b"#EXTINF:100," + b"Very long title " * 1250,
        b"long.mp3",
        b"#EXTINF:101,short",
        b"short.mp3",
    ]),
    "huge_path.m3u": lines([b"#EXTM3U", b"dir/" * 4000 + b"deep.mp3", b"next.mp3"], end=b"\n"),
    "huge_cr_run.m3u": b"#EXTM3U\r\n#EXTINF:1,x" + b"\r" * 5000 + b"y\r\npath.mp3\r\n",
}

SECONDS = {
    "plain": b"215",
    "zero": b"0",
    "nine_digits": b"999999999",
    "ten_digits": b"2147483647",
    "too_big": b"2147483648",
    "smallest": b"-2147483648",
    "too_small": b"-2147483649",
    "minus_one": b"-1",
    "fraction": b"123.45",
    "comma_fraction": b"123,45",
    "blanks": b"   42",
    "trailing_blank": b"42 ",
    "tab": b"\t42",
    "plus": b"+7",
    "hex_dollar": b"$FF",
    "hex_x": b"xff",
    "hex_0x": b"0x7FFFFFFF",
    "hex_full": b"$FFFFFFFF",
    "hex_too_big": b"$100000000",
    "neg_hex": b"-$10",
    "hex_no_digits": b"0x",
    "leading_zeros": b"0000000000000000000042",
    "exponent": b"1e3",
    "empty": b"",
    "sign_only": b"-",
    "letters": b"abc",
    "int64_bits": b"\xff\xff\xff\xff\xff\xff\xff\x7f",
    "int64_min": b"\x00\x00\x00\x00\x00\x00\x00\x80",
}

PATHS = {
    "posix_relative": b"\x00/home/user/list.m3u\x00music/a.mp3\x00/other/",
    "posix_absolute": b"\x00/home/user/list.m3u\x00/srv/a.mp3\x00/x/",
    "posix_no_folder": b"\x00list.m3u\x00a.mp3\x00",
    "posix_dots": b"\x00/a/b/list.m3u\x00../../c.mp3\x00/",
    "posix_url": b"\x00/a/list.m3u\x00http://example.org/a.mp3\x00/b/",
    "posix_file_one_slash": b"\x00/a/list.m3u\x00file:/music/a%20b.mp3\x00/b/",
    "win_file_one_slash": b"\x01C:\\Music\\list.m3u\x00file:/D:/a%20b.mp3\x00D:\\",
    "win_relative": b"\x01C:\\Music\\list.m3u\x00Album\\a.mp3\x00D:\\",
    "win_drive": b"\x01C:\\Music\\list.m3u\x00E:\\b.mp3\x00D:\\",
    "win_root": b"\x01C:\\Music\\list.m3u\x00\\Other\\b.mp3\x00D:\\x\\",
    "win_drive_relative": b"\x01C:\\Music\\list.m3u\x00D:b.mp3\x00",
    "win_unc": b"\x01\\\\server\\share\\list.m3u\x00\\x.mp3\x00C:\\",
    "win_no_folder": b"\x01list.m3u\x00\\x.mp3\x00",
    "win_forward": b"\x01C:/Music/list.m3u\x00a/b.mp3\x00",
    "win_cp1251": b"\x01C:\\" + cp1251("Музыка") + b"\\list.m3u\x00" + cp1251("песня.mp3") +
                  b"\x00",
}


def reader_config(index):
    """Byte 0: piece size (bits 0-3); byte 1: line buffer (bits 0-3), header check (bit 4). Bits
    5-7 of byte 1 at 100 would allow the default buffer; no seed sets them, because the inputs
    grown from a seed keep its leading bytes and the run would pay for that buffer on every one
    of them. The fuzzer reaches it by itself."""
    chunk = index % 16
    buffer = (index * 5 + 3) % 16
    header = 0x10 if index % 4 != 3 else 0
    return bytes([chunk, buffer | header])


def roundtrip_config(index):
    """Byte 0: Windows paths (bit 0), written piece size (bits 1-4); byte 1: read piece size
    (bits 0-3), line buffer (bits 4-7). Bits 5-7 of byte 0 at 100 would allow the sizes of
    256 KiB and more; no seed sets them, as for the reader."""
    style = index % 2
    write_chunk = (index * 3) % 16
    read_chunk = (index * 7 + 2) % 16
    read_buffer = (index * 5 + 1) % 16
    return bytes([style | write_chunk << 1, read_chunk | read_buffer << 4])


def with_config(files, config):
    return {name: config(index) + data for index, (name, data) in enumerate(sorted(files.items()))}


def write_dir(name, files):
    folder = os.path.join(CORPUS, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for file_name, data in sorted(files.items()):
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(data)


def main():
    write_dir("reader", with_config(PLAYLISTS, reader_config))
    write_dir("roundtrip", with_config(PLAYLISTS, roundtrip_config))
    write_dir("seconds", SECONDS)
    write_dir("paths", PATHS)


if __name__ == "__main__":
    main()
