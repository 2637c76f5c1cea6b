#!/usr/bin/env python3
"""Every command the project's shell scripts run comes from a package that
scripts/setup.sh installs (or one those depend on), or from what every Debian
system has (its essential and required packages). Run after the set-up of
every purpose the scripts serve, so that each command can be found.

    tests/scripts_commands.py            check, print what each command comes from
"""
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"

# What runs a command given after it.
WRAPPERS = {"env", "timeout", "exec", "command", "sudo", "nice", "xargs", "time"}


def scripts():
    found = [os.path.join(ROOT, ".ci", "run")]
    for folder in ("scripts", "tests", "fuzz", "bench", "tools"):
        for dirpath, dirs, names in os.walk(os.path.join(ROOT, folder)):
            dirs[:] = [d for d in dirs if d != "node_modules"]  # npm's packages: not the project's scripts
            found += [os.path.join(dirpath, n) for n in names if n.endswith(".sh")]
    return sorted(found)


def shell_words():
    """The builtins and keywords of bash: not commands on disk."""
    out = subprocess.run(["bash", "-c", "compgen -b; compgen -k"], capture_output=True, text=True, check=True)
    return set(out.stdout.split())


def code_text(path):
    """The script without here-document bodies (data, not commands), lines joined where continued."""
    lines, ending = [], None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if ending is not None:
                if line.strip() == ending:
                    ending = None
                continue
            heredoc = re.search(r"<<-?\s*['\"]?(\w+)['\"]?", line)
            if heredoc:
                ending = heredoc.group(1)
            lines.append(re.sub(r"(^|\s)#.*", "", line.rstrip("\n")) + "\n")  # comments go
    text = "".join(lines).replace("\\\n", " ")
    while True:  # arithmetic is no command
        plain = re.sub(r"\$\(\([^()]*\)\)", "0", text)
        if plain == text:
            return text
        text = plain


COMMAND_START = {"|", "||", "&&", ";", ";;", "&", "(", ")", "{", "}", "!", "\n", "then", "do", "else", "elif", "if",
                 "while", "until"}


def substitutions(word):
    """The commands inside $( ) and backquotes of a word, with their nesting."""
    found, depth, start = [], 0, None
    i = 0
    while i < len(word):
        if word.startswith("$(", i) and not word.startswith("$((", i):
            if depth == 0:
                start = i + 2
            depth += 1
            i += 2
            continue
        if word[i] == "(" and depth:
            depth += 1
        elif word[i] == ")" and depth:
            depth -= 1
            if depth == 0:
                found.append(word[start:i])
        i += 1
    return found + re.findall(r"`([^`]*)`", word)


def names_in(text, functions):
    lexer = shlex.shlex(text, posix=True, punctuation_chars="();<>|&\n")
    lexer.whitespace = " \t"
    lexer.commenters = ""
    lexer.wordchars += "+:%,@[]{}$^"
    names = set()
    try:
        tokens = list(lexer)
    except ValueError:
        return names
    at_start, in_array, takes_value = True, 0, False
    for index, token in enumerate(tokens):
        for inner in substitutions(token):
            names |= names_in(inner, functions)
        if in_array:
            in_array += token.count("(") - token.count(")")
            continue
        if token == "(" and index > 0 and tokens[index - 1].endswith("="):
            in_array = 1
            continue
        if token in COMMAND_START or (token and set(token) <= set(";|&()\n")):
            at_start = True
            continue
        if not at_start:
            continue
        if takes_value:  # the value of a wrapper's option: env -u NAME, timeout -s INT
            takes_value = False
            continue
        if token in ("-u", "-s", "-k", "-o", "-f"):
            takes_value = True
            continue
        if re.match(r"^\w+\+?=", token) or token in WRAPPERS or token.startswith("-") or re.match(r"^\d+(\.\d+)?[smh]?$", token):
            continue  # an assignment or a wrapper before the command
        if index + 1 < len(tokens) and tokens[index + 1] == ")":
            continue  # a case pattern
        at_start = False
        if token in ("case", "for", "select", "function"):
            continue
        if re.match(r"^[A-Za-z][\w.+-]*$", token) and token not in functions:
            names.add(token)
    return names


def defined_functions(text):
    return set(re.findall(r"^\s*(\w[\w-]*)\s*\(\)", text, re.M))


def command_names(path):
    text = code_text(path)
    functions = defined_functions(text)
    # A file sourced from beside the script lends it its functions.
    for sourced in re.findall(r'^\s*(?:\.|source)\s+"\$\(dirname "\$0"\)/([\w.-]+)"', text, re.M):
        functions |= defined_functions(code_text(os.path.join(os.path.dirname(path), sourced)))
    # And one sourced by its path from the project's root (the stage scripts run there).
    for sourced in re.findall(r'^\s*(?:\.|source)\s+(scripts/[\w.-]+)\s*$', text, re.M):
        functions |= defined_functions(code_text(os.path.join(ROOT, sourced)))
    return names_in(text, functions)


def owner(command):
    path = subprocess.run(["bash", "-c", f"PATH={SYSTEM_PATH} command -v {shlex.quote(command)}"],
                          capture_output=True, text=True).stdout.strip()
    if not path.startswith("/"):
        return None, "not found"
    candidates = [path, os.path.realpath(path)]
    for p in list(candidates):
        candidates.append(p[4:] if p.startswith("/usr/") else "/usr" + p)
    for p in candidates:
        out = subprocess.run(["dpkg-query", "-S", p], capture_output=True, text=True)
        owners = [line for line in out.stdout.splitlines() if not line.startswith("diversion ")]
        if out.returncode == 0 and owners:
            return owners[0].split(":")[0].split(",")[0].strip(), path
    return None, path


def setup_packages():
    text = open(os.path.join(ROOT, "scripts", "setup.sh"), encoding="utf-8").read()
    packages = set()
    for body in re.findall(r"^(?:play|test|windows|web)=\((.*?)\)$", text, re.M | re.S):
        packages |= {w.split(":")[0] for w in body.split() if not w.startswith("$") and not w.startswith('"')}
    return packages


def dependencies_of(packages):
    out = subprocess.run(["apt-cache", "depends", "--recurse", "--installed", "--no-recommends", "--no-suggests",
                          "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances", *sorted(packages)],
                         capture_output=True, text=True)
    found = set(packages)
    for line in out.stdout.splitlines():
        match = re.match(r"^\s*(?:\|)?(?:Pre)?Depends:\s*<?([\w.+-]+)", line) or re.match(r"^([\w.+-]+)$", line)
        if match:
            found.add(match.group(1).split(":")[0])
    return found


def base_system():
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Package}\\t${Essential}\\t${Priority}\\n"],
                         capture_output=True, text=True, check=True).stdout
    rows = [line.split("\t") for line in out.splitlines()]
    return {package for package, essential, priority in rows if essential == "yes" or priority == "required"}


def main():
    builtins = shell_words()
    allowed = dependencies_of(setup_packages())
    base = base_system()
    problems = []
    commands = {}
    for path in scripts():
        for name in command_names(path):
            if name not in builtins:
                commands.setdefault(name, []).append(os.path.relpath(path, ROOT))
    for name in sorted(commands):
        package, where = owner(name)
        if package in allowed:
            source = f"{package} (set-up)"
        elif package in base:
            source = f"{package} (every Debian system)"
        else:
            problems.append(f"{name} ({where}, package {package or 'none'}), run by {', '.join(sorted(set(commands[name])))}")
            continue
        print(f"{name}: {source}")
    if problems:
        print("Commands that no set-up list installs:", *problems, sep="\n  ", file=sys.stderr)
        return 1
    print(f"{len(commands)} commands, each from the set-up lists or the base system")
    return 0


if __name__ == "__main__":
    sys.exit(main())
