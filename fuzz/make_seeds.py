#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (fuzz/corpus/<target>/) from the fake service's answers.
Usage: fuzz/make_seeds.py BUILD_DIR   (BUILD_DIR holds tests/fake_service/kestrum-fake-service)"""
import json, os, re, subprocess, sys, urllib.request, urllib.error

build = sys.argv[1] if len(sys.argv) > 1 else "build"
here = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.join(here, "corpus")
service = subprocess.Popen([os.path.join(build, "tests/fake_service/kestrum-fake-service")], stdout=subprocess.PIPE,
                           text=True)
base = service.stdout.readline().strip()
import atexit
atexit.register(lambda: (service.terminate(), service.wait()))
token = "test-token-ember"


def get(path, method="GET"):
    req = urllib.request.Request(base + path, method=method, headers={"Authorization": "Bearer " + token})
    try:
        with urllib.request.urlopen(req) as r:
            return r.read()
    except urllib.error.HTTPError as e:
        return e.read()


def put(target, name, data):
    d = os.path.join(corpus, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


# The record readers: the first byte is the record's place in fuzz_records.cpp's list.
records = {
    0: "/api/users/me", 3: "/api/community/games/ember-trail/forum/me", 4: "/api/public/games/ember-trail/forum",
    7: "/api/public/games/ember-trail/forum/categories/general", 11: "/api/games/versions/ember-trail-1-2-0/authorize",
    13: "/api/public/games/ember-trail/news", 15: "/api/users/me/notifications", 16: "/api/public/games/ember-trail/roadmap",
    20: "/api/users/me/notifications/unread", 21: "/api/users/me/playtime", 23: "/api/games/1/polls", 24: "/api/games",
    25: "/api/games/versions?os=linux", 26: "/api/manifest?version=ember-trail-1-2-0", 27: "/api/users/me/feedback",
}
answers = {}
for index, path in records.items():
    body = get(path)
    answers[index] = body
    put("fuzz_records", "%02d" % index, bytes([index]) + body)
news = json.loads(answers[13])
for entry in (news.get("content") or news.get("items") or [])[:1]:
    if isinstance(entry, dict) and "id" in entry:
        put("fuzz_records", "14", bytes([14]) + get("/api/public/games/ember-trail/news/%d" % entry["id"]))
threads = re.findall(rb'"id":\s*(\d+)', answers[7])
if threads:
    put("fuzz_records", "06", bytes([6]) + get("/api/community/games/ember-trail/forum/threads/" + threads[0].decode()))
feedback = re.findall(rb'"id":\s*(\d+)', answers[27])
if feedback:
    put("fuzz_records", "12", bytes([12]) + get("/api/users/me/feedback/" + feedback[0].decode()))

# Failure bodies.
put("fuzz_error_record", "404", get("/api/public/games/no-such-game/news"))
put("fuzz_error_record", "400", get("/api/games/versions"))
put("fuzz_error_record", "empty-array", "[]")

# Every date-time the answers hold.
stamps = sorted(set(re.findall(rb'"(\d{4}-\d\d-\d\dT[^"]+)"', b"".join(answers.values()))))
for i, stamp in enumerate(stamps[:12]):
    put("fuzz_datetime", "%02d" % i, stamp)
put("fuzz_datetime", "leap", "2016-12-31T23:59:60.5+01:00")

# Loopback callback requests.
heads = {
    "code": "GET /callback?code=abc123&state=fuzz-state HTTP/1.1\r\nHost: 127.0.0.1:41234\r\nAccept: */*\r\n\r\n",
    "error": "GET /callback?error=access_denied&error_description=Nein+danke&state=fuzz-state HTTP/1.1\r\n\r\n",
    "favicon": "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
}
for name, head in heads.items():
    put("fuzz_callback_request", name, head)

# URLs: the authorize address the sign-in opens, and the service's.
put("fuzz_url", "authorize", base + "/oauth2/authorize?response_type=code&client_id=launcher&redirect_uri="
    "http%3A%2F%2F127.0.0.1%3A41234%2Fcallback&state=s%20t&code_challenge=abc&code_challenge_method=S256")
put("fuzz_url", "userinfo", "https://user:pa%20ss@[::1]:8443/a/./b/../c?q=1#frag")
put("fuzz_url", "callback", "http://127.0.0.1/callback?code=x&state=y")
put("fuzz_url", "idn", "https://B\u00fccher.xn--n3h.%e2%98%83/")
put("fuzz_url", "drive", "file://C|/a/../..")

# Manifest paths (first byte even) and version slugs (odd), from the manifests.
manifest = json.loads(answers[26])
for i, entry in enumerate(manifest):
    put("fuzz_sanitizers", "path%02d" % i, b"\x00" + entry["fileName"].encode())
for i, version in enumerate(json.loads(answers[25])):
    put("fuzz_sanitizers", "slug%02d" % i, b"\x01" + version["slug"].encode())
put("fuzz_sanitizers", "dots", b"\x00a/./b/../c")

put("fuzz_config", "config.json", json.dumps({
    "download_dir": "/home/player/.local/share/kestrumclient/games",
    "installs": [{"server": base, "gameId": 1, "platform": "linux-x86_64", "versionSlug": "ember-trail-1-2-0",
                  "versionName": "1.2.0", "path": "/home/player/.local/share/kestrumclient/games/ember-trail-1-2-0"}],
}, indent=2))
put("fuzz_config", "empty", '{"download_dir": null, "installs": []}')
