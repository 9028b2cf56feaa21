#!/usr/bin/python3
"""The Debian package that scripts/package-deb makes, checked from this build tree.

    package_deb_test.py SOURCE_DIR BUILD_DIR VERSION

Packs the build tree as it is built (scripts/package-deb --no-build, the same
CPack configuration as a release), then checks the control fields, the file
list and modes, that the programs run and are stripped, the desktop entry,
the AppStream metadata, the man pages (groff warnings, and every option and
command the programs' --help names), the bash completion, the icons, and the
MQTT bridge's service (systemd-analyze verify, its settings file as a
conffile, nothing run before that file is filled in).
As root with LW_PACKAGE_INSTALL_TEST=1 it also installs the package with
apt-get, runs it from /usr/bin and removes it, checking that nothing is left.
Prints one line per failed check and ends on "N passed, N failed".
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

SOURCE, BUILD, VERSION = sys.argv[1:4]
WORK = os.path.join(BUILD, "package-test")
PACKAGE = "linkwise-plus"
ICON_SIZES = (16, 32, 48, 64, 128, 256)
# apt-get waits for a lock that another apt-get holds instead of failing.
APT = ["apt-get", "-o", "DPkg::Lock::Timeout=240"]
PROGRAMS = ("linkwise-plus", "linkwise-cli", "linkwise-bmu-sim")
UNIT = "usr/lib/systemd/system/linkwise-mqtt.service"
DEFAULTS = "etc/default/linkwise-mqtt"
# The folder of the broker password: root's alone.
PRIVATE_DIRS = {"etc/linkwise-mqtt/": "drwx------"}
EXPECTED_FILES = sorted(
    ["usr/bin/" + p for p in PROGRAMS]
    + [
        "usr/share/applications/linkwise-plus.desktop",
        "usr/share/metainfo/org.example.linkwise_plus.metainfo.xml",
        "usr/share/man/man1/linkwise-plus.1.gz",
        "usr/share/man/man1/linkwise-cli.1.gz",
        "usr/share/bash-completion/completions/linkwise-cli",
        "usr/share/doc/linkwise-plus/copyright",
        "usr/lib/systemd/system/linkwise-mqtt.service",
        "etc/default/linkwise-mqtt",
    ]
    + ["usr/share/icons/hicolor/%dx%d/apps/linkwise-plus.png" % (s, s) for s in ICON_SIZES]
)

passed = 0
failed = 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL: " + what, flush=True)
    return ok


def run(args, **kw):
    env = dict(os.environ, LC_ALL="C.UTF-8", QT_QPA_PLATFORM="offscreen")
    return subprocess.run(args, capture_output=True, text=True, env=env, **kw)


def man_text(path):
    """A man page's source with escapes of dashes and fonts taken out."""
    text = zlib.decompress(open(path, "rb").read(), 16 + zlib.MAX_WBITS).decode()
    text = text.replace("\\-", "-").replace("\\%", "")
    return re.sub(r"\\f[BIRP]", "", text)


def names(option, text):
    """Whether text names the option as a whole word (--count, not --count-x)."""
    return re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(option), text) is not None


def help_words(output):
    """The long options a --help text names."""
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", output))


def check_control(deb):
    fields = {}
    for name in ("Package", "Version", "Architecture", "Depends", "Recommends", "Maintainer", "Homepage", "Section"):
        fields[name] = run(["dpkg-deb", "-f", deb, name]).stdout.strip()
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    check(fields["Package"] == PACKAGE, "Package is %r" % fields["Package"])
    check(fields["Version"] == VERSION, "Version %r, the project's is %s" % (fields["Version"], VERSION))
    check(fields["Architecture"] == arch, "Architecture %r on %s" % (fields["Architecture"], arch))
    depends = [d.strip().split()[0] for d in fields["Depends"].replace("|", ",").split(",") if d.strip()]
    for needed in ("libqt5core5a", "libqt5gui5", "libqt5widgets5", "libqt5network5", "libqwt-qt5-6",
                   "fonts-liberation", "fonts-wqy-zenhei"):
        check(needed in depends, "Depends lacks %s: %s" % (needed, fields["Depends"]))
    # The completion the package ships needs bash-completion's helpers.
    check("bash-completion" in fields["Recommends"], "Recommends lacks bash-completion: %r" % fields["Recommends"])
    check(re.fullmatch(r"Linkwise Plus developers <[^@]+@example\.org>", fields["Maintainer"]) is not None,
          "Maintainer %r" % fields["Maintainer"])
    check(fields["Homepage"].startswith("https://example.org/"), "Homepage %r" % fields["Homepage"])


def check_contents(deb):
    listing = run(["dpkg-deb", "-c", deb]).stdout.splitlines()
    files, modes = [], {}
    for line in listing:
        parts = line.split()
        mode, owner, path = parts[0], parts[1], parts[-1]
        path = path[2:] if path.startswith("./") else path
        check(owner == "root/root", "%s is owned by %s" % (path, owner))
        if mode.startswith("d"):
            want = PRIVATE_DIRS.get(path, "drwxr-xr-x")
            check(mode == want, "directory %s has mode %s, not %s" % (path, mode, want))
        else:
            files.append(path)
            modes[path] = mode
    files.sort()
    extra = sorted(set(files) - set(EXPECTED_FILES))
    missing = sorted(set(EXPECTED_FILES) - set(files))
    check(not extra, "the package holds files it should not: %s" % extra)
    check(not missing, "the package lacks %s" % missing)
    for path, mode in modes.items():
        want = "-rwxr-xr-x" if path.startswith("usr/bin/") else "-rw-r--r--"
        check(mode == want, "%s has mode %s, not %s" % (path, mode, want))


def check_programs(root):
    for program in PROGRAMS:
        path = os.path.join(root, "usr/bin", program)
        sections = run(["readelf", "-S", "-W", path]).stdout
        check(".symtab" not in sections and ".debug_info" not in sections, program + " is not stripped")
    version = run([os.path.join(root, "usr/bin/linkwise-plus"), "--version"])
    check(version.returncode == 0 and version.stdout.split() == ["linkwise-plus", VERSION],
          "linkwise-plus --version printed %r (exit %d)" % (version.stdout, version.returncode))
    sim = run([os.path.join(root, "usr/bin/linkwise-bmu-sim"), "--help"])
    check(sim.returncode == 0 and "--profile" in sim.stdout, "linkwise-bmu-sim --help exit %d" % sim.returncode)


def check_desktop_and_metainfo(root):
    desktop = os.path.join(root, "usr/share/applications/linkwise-plus.desktop")
    result = run(["desktop-file-validate", desktop])
    check(result.returncode == 0 and not result.stdout.strip(),
          "desktop-file-validate: " + (result.stdout + result.stderr).strip())
    entry = dict(l.split("=", 1) for l in open(desktop).read().split("\n\n")[0].splitlines() if "=" in l)
    check(entry.get("Exec", "").split()[0] in PROGRAMS, "the desktop entry runs %r" % entry.get("Exec"))
    check(entry.get("Icon") == "linkwise-plus", "the desktop entry shows icon %r" % entry.get("Icon"))

    metainfo = os.path.join(root, "usr/share/metainfo/org.example.linkwise_plus.metainfo.xml")
    result = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
    check(result.returncode == 0, "appstreamcli validate: " + (result.stdout + result.stderr).strip())
    text = open(metainfo).read()
    check("<launchable type=\"desktop-id\">linkwise-plus.desktop</launchable>" in text,
          "the metainfo launches another desktop entry")
    check('<release version="%s"' % VERSION in text, "the metainfo has no release %s" % VERSION)
    for program in PROGRAMS:
        check("<binary>%s</binary>" % program in text, "the metainfo does not provide " + program)


def check_man_pages(root):
    bindir = os.path.join(root, "usr/bin")
    for program in ("linkwise-plus", "linkwise-cli"):
        page = os.path.join(root, "usr/share/man/man1", program + ".1.gz")
        source = zlib.decompress(open(page, "rb").read(), 16 + zlib.MAX_WBITS)
        groff = subprocess.run(["groff", "-man", "-ww", "-z"], input=source, capture_output=True)
        check(groff.returncode == 0 and not groff.stderr,
              "groff warns on %s: %s" % (program, groff.stderr.decode().strip()))
        man = run(["man", "--warnings", "-l", page])
        check(man.returncode == 0 and not man.stderr.strip(),
              "man --warnings on %s: %s" % (program, man.stderr.strip()))
        text = man_text(page)
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES", "SEE ALSO"):
            check(re.search(r"^\.SH %s$" % section, text, re.M) is not None,
                  "%s(1) has no %s section" % (program, section))
        usage = run([os.path.join(bindir, program), "--help"])
        check(usage.returncode == 0, "%s --help exit %d" % (program, usage.returncode))
        for option in sorted(help_words(usage.stdout)):
            check(names(option, text), "%s(1) does not describe %s" % (program, option))

    # Every command of linkwise-cli, as its usage lists them, in the man page
    # and in the completion.
    usage = run([os.path.join(bindir, "linkwise-cli"), "--help"]).stdout
    commands = re.findall(r"^  ([a-z]+(?: [a-z]+)?)(?= |$)", usage.split("Options:")[0], re.M)
    check(len(commands) >= 5, "linkwise-cli --help lists %d commands" % len(commands))
    text = man_text(os.path.join(root, "usr/share/man/man1/linkwise-cli.1.gz"))
    completion = open(os.path.join(root, "usr/share/bash-completion/completions/linkwise-cli")).read()
    for command in commands:
        check(re.search(r"^\.B %s\b" % re.escape(command), text, re.M) is not None,
              "linkwise-cli(1) has no entry for %s" % command)
        for word in command.split():
            check(re.search(r"\b%s\b" % word, completion) is not None, "the completion lacks " + word)
    for option in help_words(usage):
        check(names(option, completion), "the completion lacks " + option)
    syntax = run(["bash", "-n", os.path.join(root, "usr/share/bash-completion/completions/linkwise-cli")])
    check(syntax.returncode == 0, "the completion is no valid bash: " + syntax.stderr.strip())
    check_completion_offers(os.path.join(root, "usr/share/bash-completion/completions/linkwise-cli"), usage)


def command_options(usage):
    """Each command of a --help text and the long options its entry names."""
    entries = {}
    current = None
    for line in usage.split("Options:")[0].splitlines():
        start = re.match(r"^  ([a-z][a-z-]*(?: (?:set|save|diff|restore|bmu|bms|firmware|table|list|show|export|merge))?)\b", line)
        if start:
            current = start.group(1)
            entries.setdefault(current, set())
        if current and line.startswith("  "):
            entries[current].update(re.findall(r"(--[a-z][a-z-]*)", line))
        elif not line.strip():
            current = None
    return entries


def offered(completion, words):
    """What the completion offers after the words (the last one being typed),
    run in bash with the two helpers of the bash-completion package stubbed."""
    script = r"""
_init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]};
    words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; }
_filedir() { :; }
compopt() { :; }
source "$1"; shift
COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
_linkwise_cli
printf '%s\n' "${COMPREPLY[@]}"
"""
    result = run(["bash", "-c", script, "bash", completion] + words)
    return set(result.stdout.split())


def check_completion_offers(completion, usage):
    """Every option that --help names for a command is offered after it."""
    entries = command_options(usage)
    check(len(entries) >= 10, "--help lists %d command entries" % len(entries))
    for command, options in sorted(entries.items()):
        words = ["linkwise-cli"] + command.split()
        if command in ("bms", "history bms"):
            words.append("1")
        if command in ("update firmware",):
            words += ["bmu", "FILE"]
        if command in ("archive show", "archive export"):
            words.append("SERIAL")
        if command in ("update table", "crc", "encrypt-table", "translate", "config save", "config diff",
                       "config restore"):
            words.append("FILE")
        got = offered(completion, words + ["--"])
        # Every command that talks to a BMU writes its traffic log.
        if command.split()[0] not in ("crc", "encrypt-table", "translate", "download", "sample-files", "archive"):
            options = options | {"--traffic"}
        for option in sorted(options):
            check(option in got, "the completion offers no %s after '%s' (offers %s)"
                  % (option, " ".join(words[1:]), " ".join(sorted(got))))
    # The options of the program itself, with no command yet.
    got = offered(completion, ["linkwise-cli", "--"])
    for option in ("--bmu", "--demo", "--profile", "--format", "--verbose", "--traffic", "--help", "--version"):
        check(option in got, "the completion offers no %s before a command" % option)


def unit_fields(text):
    """The key=value lines of a unit file (a key given twice keeps the last)."""
    fields = {}
    for line in text.splitlines():
        if "=" in line and not line.startswith(("#", ";", "[")):
            key, value = line.split("=", 1)
            fields[key.strip()] = value.strip()
    return fields


def shell_of(command):
    """The script of an ExecStart=/bin/sh -c '...' line, as systemd hands it to sh ($$ is $)."""
    match = re.fullmatch(r"/bin/sh -c '(.*)'", command)
    return match.group(1).replace("$$", "$") if match else None


def check_service(deb, root):
    unit = os.path.join(root, UNIT)
    text = open(unit).read()
    if shutil.which("systemd-analyze"):
        verify = run(["systemd-analyze", "verify", "--man=no", unit])
        check(verify.returncode == 0 and not verify.stderr.strip(),
              "systemd-analyze verify: %s" % verify.stderr.strip())
    fields = unit_fields(text)
    for key, want in (("Type", "exec"), ("DynamicUser", "yes"), ("EnvironmentFile", "/etc/default/linkwise-mqtt"),
                      ("LoadCredential", "linkwise:/etc/linkwise-mqtt"), ("Restart", "on-failure"),
                      ("NoNewPrivileges", "yes"), ("WantedBy", "multi-user.target")):
        check(fields.get(key) == want, "%s has %s=%r, not %r" % (UNIT, key, fields.get(key), want))
    # Installing enables and starts nothing: no maintainer scripts at all.
    control = os.path.join(WORK, "control")
    run(["dpkg-deb", "-e", deb, control])
    scripts = [n for n in ("preinst", "postinst", "prerm", "postrm") if os.path.exists(os.path.join(control, n))]
    check(not scripts, "the package runs %s at installation" % scripts)
    conffiles = open(os.path.join(control, "conffiles")).read().split() if os.path.exists(
        os.path.join(control, "conffiles")) else []
    check(conffiles == ["/" + DEFAULTS], "conffiles are %r" % conffiles)

    # The settings as shipped: the condition stops the service before it
    # runs anything; once the BMU and the broker are set it goes on.
    defaults = {}
    for line in open(os.path.join(root, DEFAULTS)).read().splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            defaults[key] = value
    check(set(defaults) == {"LINKWISE_MQTT_BMU", "LINKWISE_MQTT_BROKER", "LINKWISE_MQTT_USER",
                            "LINKWISE_MQTT_OPTIONS"} and not any(defaults.values()),
          "%s sets %r" % (DEFAULTS, defaults))
    condition = shell_of(fields.get("ExecCondition", ""))
    if check(condition is not None, "ExecCondition=%r" % fields.get("ExecCondition")):
        shipped = subprocess.run(["/bin/sh", "-c", condition], env=defaults)
        check(shipped.returncode != 0, "the service would run with the settings as shipped")
        filled = dict(defaults, LINKWISE_MQTT_BMU="127.0.0.1:8080", LINKWISE_MQTT_BROKER="mqtt://127.0.0.1")
        check(subprocess.run(["/bin/sh", "-c", condition], env=filled).returncode == 0,
              "the service would not run once configured")
    # The command line the service runs, as sh expands it: the password file
    # from the credentials only with a user, the options split into words.
    start = shell_of(fields.get("ExecStart", ""))
    if check(start is not None and "exec /usr/bin/linkwise-cli " in start, "ExecStart=%r" % fields.get("ExecStart")):
        probe = start.replace("exec /usr/bin/linkwise-cli ", "printf '%s\\n' ")
        for user, options, want in (
                ("", "", ["--bmu", "10.0.0.9:8080", "mqtt", "--broker", "mqtts://b"]),
                ("pi site", "--ha-discovery --interval 60",
                 ["--bmu", "10.0.0.9:8080", "mqtt", "--broker", "mqtts://b", "--user", "pi site", "--password-file",
                  "/run/credentials/linkwise-mqtt.service/linkwise_mqtt-password", "--ha-discovery", "--interval",
                  "60"])):
            env = {"LINKWISE_MQTT_BMU": "10.0.0.9:8080", "LINKWISE_MQTT_BROKER": "mqtts://b",
                   "LINKWISE_MQTT_USER": user, "LINKWISE_MQTT_OPTIONS": options,
                   "CREDENTIALS_DIRECTORY": "/run/credentials/linkwise-mqtt.service"}
            argv = subprocess.run(["/bin/sh", "-c", probe], env=env, capture_output=True, text=True).stdout
            check(argv.splitlines() == want, "the service runs %r, not %r" % (argv.splitlines(), want))


def check_icons(root):
    for size in ICON_SIZES:
        path = os.path.join(root, "usr/share/icons/hicolor/%dx%d/apps/linkwise-plus.png" % (size, size))
        head = open(path, "rb").read(24)
        check(head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (size, size),
              "%s is no %d px PNG" % (path, size))
    result = run([sys.executable, os.path.join(SOURCE, "packaging/icons/make-icons.py"), "--check"])
    check(result.returncode == 0, "the committed icons are not those of Res/Veltro.ico: " + result.stdout.strip())


def installed_paths():
    result = run(["dpkg-query", "-L", PACKAGE])
    return result.stdout.split() if result.returncode == 0 else []


def check_install(deb):
    """apt-get install, run from the shell, apt-get remove: nothing stays."""
    if run(["dpkg-query", "-W", "-f", "${Status}", PACKAGE]).stdout.endswith(" installed"):
        check(False, "%s is installed already; the install test leaves it alone" % PACKAGE)
        return
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    result = subprocess.run(APT + ["install", "-y", "--no-install-recommends", deb],
                            capture_output=True, text=True, env=env)
    if not check(result.returncode == 0, "apt-get install: " + result.stderr.strip()[-2000:]):
        return
    paths = installed_paths()
    try:
        for program in PROGRAMS:
            check("/usr/bin/" + program in paths, "dpkg -L lacks /usr/bin/" + program)
        info = run(["linkwise-cli", "--demo", "info"], timeout=60)
        check(info.returncode == 0 and '"serial"' in info.stdout,
              "linkwise-cli --demo info from /usr/bin: exit %d %s" % (info.returncode, info.stderr.strip()))
        where = run(["man", "-w", "linkwise-cli"]).stdout.strip()
        check(where == "/usr/share/man/man1/linkwise-cli.1.gz", "man -w linkwise-cli finds %r" % where)
    finally:
        result = subprocess.run(APT + ["remove", "-y", PACKAGE], capture_output=True, text=True, env=env)
    check(result.returncode == 0, "apt-get remove: " + result.stderr.strip()[-2000:])
    status = run(["dpkg-query", "-W", "-f", "${Status}", PACKAGE]).stdout
    check(status in ("", "unknown ok not-installed", "deinstall ok not-installed"),
          "after removal dpkg says %r" % status)
    files = [p for p in paths if not os.path.isdir(p) or "linkwise" in p]
    left = [p for p in files if os.path.lexists(p)]
    check(not left, "left behind after removal: %s" % left)
    check(len(files) >= len(EXPECTED_FILES), "dpkg -L listed %d files" % len(files))


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    made = run([os.path.join(SOURCE, "scripts/package-deb"), "--build-dir", BUILD, "--no-build",
                "--output", WORK])
    deb = os.path.join(WORK, "%s_%s_%s.deb" % (PACKAGE, VERSION, run(["dpkg", "--print-architecture"]).stdout.strip()))
    if not check(made.returncode == 0 and made.stdout.strip().endswith(deb) and os.path.isfile(deb),
                 "scripts/package-deb did not leave %s:\n%s%s" % (deb, made.stdout[-3000:], made.stderr[-3000:])):
        return
    root = os.path.join(WORK, "root")
    run(["dpkg-deb", "-x", deb, root])
    check_control(deb)
    check_contents(deb)
    check_programs(root)
    check_desktop_and_metainfo(root)
    check_man_pages(root)
    check_icons(root)
    check_service(deb, root)
    if os.environ.get("LW_PACKAGE_INSTALL_TEST") == "1":
        if os.geteuid() == 0:
            check_install(deb)
        else:
            print("install test skipped: it needs root")
    shutil.rmtree(WORK, ignore_errors=True)


main()
print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
