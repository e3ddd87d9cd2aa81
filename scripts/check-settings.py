#!/usr/bin/env python3
"""Checks the settings table of README.md against the registry values the code reads.

usage: check-settings.py <source root> [--list]

A read is a call of a RegKey reader (GetDword, GetString, GetMultiString, QueryValue),
RegQueryValueEx, or a walk over a key's values (Values, EnumValue, RegEnumValue) below
HKEY_LOCAL_MACHINE (opened by the static calls or through the hive as a RegKey object), in
the delivered sources (tests, benchmarks and the registry's own tools left out). A read on
a key handed to a function takes the key its callers opened. Its value name and its key
are followed back to text: a string literal, a named string constant, a range-for over
literals, a local variable, or a parameter of the enclosing function, which is followed to
every call of that function. What stays unknown (a name made at run time, a walk over
every value) is a read "by pattern": the table names it with a placeholder value in angle
brackets (`<n>`) and the reading file.

The check fails when
  - a value the code reads under a key has no row of that key (or of a key below it),
  - a row names a value that no code reads under that key,
  - a key the code opens has no row, or a row's key is not at or below a key the code opens,
  - a file that reads by pattern has no placeholder row naming it, or a placeholder row
    names a file that reads no value by pattern,
  - a row's "read by" names a file that does not exist.
--list prints what the code reads instead.
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".h")
# Folders whose code is not the delivered system or edits the store as a whole.
SKIPPED_DIRS = {"build", "tests", "bench", ".git", "zemreg"}
READ_METHODS = ("GetDword", "GetString", "GetMultiString", "QueryValue")
VALUE_WALKS = re.compile(r"\.Values\s*\(\s*\)|\bEnumValue\s*\(|\bRegEnumValue\s*\(")
KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype", "static_assert"}
MAX_CALL_DEPTH = 6


class Unknown(Exception):
  """A name or key that is not text the code spells out."""


class Unbound(Exception):
  """A parameter of a function whose calls were not followed yet."""


def blank_comments(text):
  """Comments replaced by spaces (offsets kept); string and character literals kept."""
  out = list(text)
  i, n = 0, len(text)
  while i < n:
    c = text[i]
    if c == '"' or c == "'":
      j = i + 1
      while j < n and text[j] != c:
        j += 2 if text[j] == "\\" else 1
      i = j + 1
    elif text.startswith("//", i):
      j = text.find("\n", i)
      j = n if j < 0 else j
      out[i:j] = " " * (j - i)
      i = j
    elif text.startswith("/*", i):
      j = text.find("*/", i + 2)
      j = n if j < 0 else j + 2
      out[i:j] = [ch if ch == "\n" else " " for ch in text[i:j]]
      i = j
    else:
      i += 1
  return "".join(out)


def matching(text, start, opening, closing):
  """Offset of the bracket closing the one at start (literals skipped)."""
  depth, i, n = 0, start, len(text)
  while i < n:
    c = text[i]
    if c == '"' or c == "'":
      j = i + 1
      while j < n and text[j] != c:
        j += 2 if text[j] == "\\" else 1
      i = j
    elif c == opening:
      depth += 1
    elif c == closing:
      depth -= 1
      if depth == 0:
        return i
    i += 1
  return n


def split_arguments(text):
  """Top-level comma-separated parts of an argument list. A '<' right after a name opens
  template arguments (comparisons are written with blanks around them)."""
  parts, depth, angles, current, i = [], 0, 0, "", 0
  while i < len(text):
    c = text[i]
    if c in "\"'":
      j = i + 1
      while j < len(text) and text[j] != c:
        j += 2 if text[j] == "\\" else 1
      current += text[i:j + 1]
      i = j + 1
      continue
    if c in "([{":
      depth += 1
    elif c in ")]}":
      depth -= 1
    elif c == "<" and re.search(r"\w$", current) and text[i + 1:i + 2] != "<":
      angles += 1
    elif c == ">" and angles > 0:
      angles -= 1
    if c == "," and depth == 0 and angles == 0:
      parts.append(current.strip())
      current = ""
    else:
      current += c
    i += 1
  if current.strip():
    parts.append(current.strip())
  return parts


class Function:
  def __init__(self, source, name, params, required, body_start, body_end, declarations):
    self.source, self.name, self.params, self.required = source, name, params, required
    self.declarations = declarations  # each parameter's text, as declared
    self.body_start, self.body_end = body_start, body_end


class Source:
  def __init__(self, root, path):
    self.path = os.path.relpath(path, root)
    with open(path, encoding="utf-8", errors="replace") as f:
      self.text = blank_comments(f.read())
    self.functions = list(self._find_functions())

  def _find_functions(self):
    text = self.text
    for m in re.finditer(r"\{", text):
      j = m.start() - 1
      while True:
        while j >= 0 and text[j].isspace():
          j -= 1
        window = text[max(0, j - 15):j + 1]
        word = re.search(r"\b(const|noexcept|override|final|mutable)$", window)
        if not word:
          break
        j -= len(window) - word.start()
      if j < 0 or text[j] != ")":
        continue
      depth, k = 0, j
      while k >= 0:
        if text[k] == ")":
          depth += 1
        elif text[k] == "(":
          depth -= 1
          if depth == 0:
            break
        k -= 1
      name = re.search(r"([A-Za-z_]\w*)\s*$", text[max(0, k - 200):k])
      if not name or name.group(1) in KEYWORDS:
        continue
      params, required = [], 0
      declarations = split_arguments(text[k + 1:j])
      for part in declarations:
        if "=" not in part and part not in ("void", "..."):
          required += 1
        part = part.split("=")[0].strip()
        ident = re.search(r"([A-Za-z_]\w*)\s*(\[\s*\])?$", part)
        params.append(ident.group(1) if ident and re.search(r"[\s*&]", part) else None)
      yield Function(self, name.group(1), params, required, m.start(), matching(text, m.start(), "{", "}"),
                     declarations)

  def function_at(self, offset):
    inner = None
    for f in self.functions:
      if f.body_start <= offset <= f.body_end and (inner is None or f.body_start > inner.body_start):
        inner = f
    return inner


class Context:
  """Where an expression is read: a function, and the call that bound its parameters."""

  def __init__(self, source, function, bindings=None):
    self.source, self.function, self.bindings = source, function, bindings


class Code:
  def __init__(self, root):
    self.sources = []
    for folder, dirs, files in os.walk(root):
      dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("."))
      for name in sorted(files):
        if name.endswith(SOURCE_SUFFIXES):
          self.sources.append(Source(root, os.path.join(folder, name)))
    self.constants = {}
    self.call_cache = {}
    self.include_cache = {}
    self.by_path = {s.path: s for s in self.sources}
    constant = re.compile(r"\b(?:constexpr|const)\s+(?:const\s+)?(?:char\s*(?:const\s*)?\*|std::string_view|char)"
                          r"\s*(?:const\s+)?([A-Za-z_]\w*)\s*(?:\[\s*\])?\s*=\s*((?:\"(?:[^\"\\]|\\.)*\"\s*)+);")
    for s in self.sources:
      for m in constant.finditer(s.text):
        self.constants.setdefault(m.group(1), {})[s.path] = literal_text(m.group(2))

  def constant(self, name, source):
    values = self.constants.get(name, {})
    if source.path in values:
      return values[source.path]
    distinct = set(values.values())
    if len(distinct) == 1:
      return distinct.pop()
    raise Unknown(name)

  def calls_of(self, function):
    """(source, argument list, offset) of every call of the function by its name."""
    key = (function.source.path, function.body_start)
    if key not in self.call_cache:
      self.call_cache[key] = list(self._calls_of(function))
    return self.call_cache[key]

  def included(self, path, seen=None):
    """Every project header the file includes, directly or through other headers."""
    if path in self.include_cache:
      return self.include_cache[path]
    seen = set() if seen is None else seen
    seen.add(path)
    found = set()
    source = self.by_path.get(path)
    for name in re.findall(r'#include\s+"([^"]+)"', source.text if source else ""):
      if name in self.by_path and name not in seen:
        found.add(name)
        found |= self.included(name, seen)
    self.include_cache[path] = found
    return found

  def required(self, function, headers):
    """The fewest arguments a call gives: default arguments may stand in the declaration."""
    fewest = function.required
    for h in headers:
      for m in re.finditer(r"\b%s\s*\(([^()]*)\)\s*(?:const\s*)?;" % re.escape(function.name), self.by_path[h].text):
        params = split_arguments(m.group(1))
        if len(params) == len(function.params):
          fewest = min(fewest, sum(1 for p in params if "=" not in p))
    return fewest

  def _calls_of(self, function):
    # A call is of this function when it is in the defining file or in a file that
    # includes the function's own header (its stem, or the defining file itself).
    stem = os.path.splitext(function.source.path)[0]
    headers = {s.path for s in self.sources if s.path.endswith(".h") and
               (s is function.source or os.path.splitext(s.path)[0] == stem) and
               re.search(r"\b%s\s*\(" % re.escape(function.name), s.text)}
    for s in self.sources:
      if s is not function.source and not headers & self.included(s.path):
        continue
      for m in re.finditer(r"\b%s\s*\(" % re.escape(function.name), s.text):
        if s is function.source and s.text.find("{", m.end()) == function.body_start and \
           s.function_at(m.start()) is not function:
          continue  # the definition itself
        close = matching(s.text, m.end() - 1, "(", ")")
        args = split_arguments(s.text[m.end():close])
        if not self.required(function, headers) <= len(args) <= len(function.params):
          continue  # another function of that name
        if any(re.fullmatch(r"(const\s+)?[\w:<>]+[\s*&]+[A-Za-z_]\w*(\s*=.*)?", a) and not a.startswith(("return", "new "))
               for a in args):
          continue  # a declaration
        yield s, args, m.start()

  def evaluate(self, expr, ctx):
    """Every text the expression can have: a list of strings; Unknown when one is not spelled out."""
    expr = expr.strip()
    while expr.startswith("(") and matching(expr, 0, "(", ")") == len(expr) - 1:
      expr = expr[1:-1].strip()
    parts = split_plus(expr)
    if len(parts) > 1:
      results = [""]
      for part in parts:
        results = [a + b for a in results for b in self.evaluate(part, ctx)]
      return results
    if re.fullmatch(r"(\"(?:[^\"\\]|\\.)*\"\s*)+", expr):
      return [literal_text(expr)]
    m = re.fullmatch(r"(?:std::string(?:_view)?\s*\((.*)\)|(.*)\.(?:c_str|data)\s*\(\s*\))", expr, re.S)
    if m:
      return self.evaluate(m.group(1) or m.group(2), ctx)
    m = re.fullmatch(r"(?:[A-Za-z_]\w*::)*([A-Za-z_]\w*)", expr)
    if not m:
      raise Unknown(expr)
    name = m.group(1)
    function = ctx.function
    if function is not None and name in function.params and "::" not in expr:
      index = function.params.index(name)
      if ctx.bindings is None:
        raise Unbound(name)
      arg, caller = ctx.bindings
      if index >= len(arg):
        raise Unknown(name)  # a default argument
      return self.evaluate(arg[index], caller)
    if function is not None:
      body = ctx.source.text[function.body_start:function.body_end]
      loop = re.search(r"for\s*\([^:;()]*\b%s\s*:\s*\{([^}]*)\}\s*\)" % name, body)
      if loop:
        return [v for part in split_arguments(loop.group(1)) for v in self.evaluate(part, ctx)]
      local = re.search(r"(?:std::string|auto|const char\s*\*)\s+%s\s*=\s*([^;]*);" % name, body)
      if local:
        return self.evaluate(local.group(1), ctx)
    return [self.constant(name, ctx.source)]

  def extend(self, ctx):
    """The context with its outermost unbound parameters bound, one per call of that function."""
    if ctx.bindings is None:
      if ctx.function is None:
        return
      for source, args, offset in self.calls_of(ctx.function):
        yield Context(ctx.source, ctx.function, (args, Context(source, source.function_at(offset))))
    else:
      args, caller = ctx.bindings
      for outer in self.extend(caller):
        yield Context(ctx.source, ctx.function, (args, outer))

  def joint(self, exprs, ctx, depth=0):
    """Every combination of the expressions' texts along each chain of calls; None: unknown."""
    try:
      return product(self, exprs, ctx)
    except Unbound:
      if depth >= MAX_CALL_DEPTH:
        return [None]
    except Unknown:
      return [None]
    found = []
    for bound in self.extend(ctx):
      found.extend(self.joint(exprs, bound, depth + 1))
    return found or [None]


def product(code, exprs, ctx):
  results = [()]
  for e in exprs:
    results = [r + (v,) for r in results for v in code.evaluate(e, ctx)]
  return results


def split_plus(expr):
  parts, depth, current, i = [], 0, "", 0
  while i < len(expr):
    c = expr[i]
    if c in "\"'":
      j = i + 1
      while j < len(expr) and expr[j] != c:
        j += 2 if expr[j] == "\\" else 1
      current += expr[i:j + 1]
      i = j + 1
      continue
    if c in "([{":
      depth += 1
    elif c in ")]}":
      depth -= 1
    if c == "+" and depth == 0 and expr[i + 1:i + 2] not in "+=" and expr[i - 1:i] != "+":
      parts.append(current)
      current = ""
    else:
      current += c
    i += 1
  parts.append(current)
  return [p.strip() for p in parts if p.strip()]


def literal_text(literals):
  text = "".join(re.findall(r"\"((?:[^\"\\]|\\.)*)\"", literals))
  return re.sub(r"\\(.)", r"\1", text)


def normal_key(key):
  return "\\".join(p for p in key.split("\\") if p).lower()


class Read:
  def __init__(self, source, line, key, value):
    self.source, self.line, self.key, self.value = source, line, key, value


LOCAL_MACHINE = r"(?:zem::)?(?:os::)?Hive::LocalMachine"
STATIC_OPEN = re.compile(r"(?:RegKey::(?:Open|Create)\s*\(\s*%s\s*,|RegOpenKeyEx\s*\(\s*HKEY_LOCAL_MACHINE\s*,|"
                         r"RegCreateKeyEx\s*\(\s*HKEY_LOCAL_MACHINE\s*,)" % LOCAL_MACHINE)
MACHINE_OBJECT = r"RegKey\s*[({]\s*%s\s*[)}]" % LOCAL_MACHINE
MACHINE_VARIABLE = re.compile(r"RegKey\s+([A-Za-z_]\w*)\s*[({]\s*%s\s*[)}]" % LOCAL_MACHINE)
OTHER_HIVE = re.compile(r"Hive::(?!LocalMachine\b)\w+|HKEY_(?!LOCAL_MACHINE\b)[A-Z_]+")


def arguments_at(text, paren):
  return split_arguments(text[paren + 1:matching(text, paren, "(", ")")])


def open_sites(text):
  """(offset, arguments, index of the path) of every key opened below HKEY_LOCAL_MACHINE:
  by the static calls, or by Open/Create of the hive as an object (a temporary or a variable)."""
  found = [(m.start(), arguments_at(text, text.rfind("(", 0, m.end())), 1) for m in STATIC_OPEN.finditer(text)]
  receivers = [MACHINE_OBJECT] + [r"\b%s" % re.escape(v) for v in sorted(set(MACHINE_VARIABLE.findall(text)))]
  for receiver in receivers:
    for m in re.finditer(r"(?:%s)\s*\.\s*(?:Open|Create)\s*\(" % receiver, text):
      found.append((m.start(), arguments_at(text, m.end() - 1), 0))
  return sorted(found, key=lambda site: site[0])


def read_sites(s):
  """(offset, value name expression or None for a walk, receiver name or None) of every read."""
  sites = []
  for method in READ_METHODS:
    for m in re.finditer(r"(?:\b([A-Za-z_]\w*)\s*)?(?:\.|->)%s\s*\(" % method, s.text):
      args = arguments_at(s.text, m.end() - 1)
      if args and not re.fullmatch(r"\d+", args[0]):
        sites.append((m.start(), args[0], m.group(1)))
  for m in re.finditer(r"\bRegQueryValueEx\s*\(", s.text):
    sites.append((m.start(), arguments_at(s.text, m.end() - 1)[1], None))
  for m in VALUE_WALKS.finditer(s.text):
    function = s.function_at(m.start())
    body = s.text[function.body_start:function.body_end] if function else ""
    compared = re.findall(r"(?:EqualsIgnoreAsciiCase\s*\(\s*\w+\.name\s*,\s*|\.name\s*==\s*)(\"(?:[^\"\\]|\\.)*\")", body)
    for literal in compared:
      sites.append((m.start(), literal, None))
    if not compared:
      receiver = re.search(r"([A-Za-z_]\w*)\s*(?:\.|->)\s*$", s.text[max(0, m.start() - 80):m.start() + 1])
      sites.append((m.start(), None, receiver.group(1) if receiver else None))
  return sites


def handed_in_key(function, receiver):
  """The index of the function's parameter that is the registry key the read is on, or None."""
  if function is None or receiver is None or receiver not in function.params:
    return None
  index = function.params.index(receiver)
  return index if "RegKey" in function.declarations[index] else None


def find_reads(code):
  """Every (key, value) read below HKEY_LOCAL_MACHINE; value None: a read by pattern."""
  reads, opened, problems = [], {}, []
  opens_of = {}
  for s in code.sources:
    opens = []
    for offset, args, path_index in open_sites(s.text):
      ctx = Context(s, s.function_at(offset))
      keys = code.joint([args[path_index]], ctx)
      for k in keys:
        if k is None:
          problems.append("%s:%d: cannot tell which key this opens" % (s.path, line_of(s, offset)))
        else:
          opened.setdefault(normal_key(k[0]), k[0])
      opens.append((offset, ctx, args[path_index], keys))
    opens_of[s.path] = opens
  for s in code.sources:
    opens = opens_of[s.path]
    if not opens:
      reads.extend(handed_in_reads(code, s, opens_of, problems))
      continue
    for offset, name_expr, _ in read_sites(s):
      ctx = Context(s, s.function_at(offset))
      in_function = [o for o in opens if o[1].function is ctx.function and o[0] < offset]
      own = in_function[-1] if in_function else None
      if name_expr is None:
        names = [None]
      else:
        names = [n[0] if n else None for n in code.joint([name_expr], ctx)]
      if own is not None:
        combos = code.joint([own[2]] + ([name_expr] if name_expr else []), ctx)
        for c in combos:
          if c is None:
            for key in own[3]:
              reads.append(Read(s, line_of(s, offset), key[0] if key else None, None))
          else:
            reads.append(Read(s, line_of(s, offset), c[0], c[1] if name_expr else None))
      else:
        # The key was opened elsewhere (a subkey walk, a key handed in): any key of the file.
        for name in names:
          for _, _, _, keys in opens:
            for key in keys:
              reads.append(Read(s, line_of(s, offset), key[0] if key else None, name))
  unique = {(r.source.path, r.line, r.key, r.value): r for r in reads}
  return list(unique.values()), opened, problems


def handed_in_reads(code, s, opens_of, problems):
  """Reads of a file that opens no key itself, on a key handed to a function as a parameter:
  each call's file gives the key (the last one its calling function opened before the call,
  or else any it opens); a caller that opens keys of another hive only is not ours."""
  found = []
  for offset, name_expr, receiver in read_sites(s):
    function = s.function_at(offset)
    if handed_in_key(function, receiver) is None:
      continue
    line = line_of(s, offset)
    calls = code.calls_of(function)
    if not calls:
      problems.append("%s:%d: reads a key handed to %s, and no call of it was found" % (s.path, line, function.name))
    for source, args, at in calls:
      caller = Context(source, source.function_at(at))
      caller_opens = opens_of.get(source.path, [])
      if not caller_opens:
        if not OTHER_HIVE.search(source.text):
          problems.append("%s:%d: cannot tell which key the read of %s:%d is below"
                          % (source.path, line_of(source, at), s.path, line))
        continue
      before = [o for o in caller_opens if o[1].function is caller.function and o[0] < at]
      keys = [k for o in (before[-1:] or caller_opens) for k in o[3]]
      if name_expr is None:
        names = [None]
      else:
        names = [n[0] if n else None for n in code.joint([name_expr], Context(s, function, (args, caller)))]
      for key in keys:
        for name in names:
          found.append(Read(s, line, key[0] if key else None, name))
  return found


def line_of(source, offset):
  return source.text.count("\n", 0, offset) + 1


def table_rows(readme):
  with open(readme, encoding="utf-8") as f:
    lines = f.read().splitlines()
  try:
    start = next(i for i, l in enumerate(lines) if re.match(r"#+\s+Settings\b", l))
  except StopIteration:
    sys.exit("%s: no \"Settings\" section" % readme)
  rows = []
  for number, line in enumerate(lines[start + 1:], start + 2):
    if line.startswith("#"):
      break
    cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else []
    if len(cells) < 6 or set(cells[0]) <= set("-: ") or cells[0] == "key":
      continue
    key, value = (re.sub(r"^`|`$", "", c) for c in (cells[0], cells[1]))
    files = re.findall(r"`([\w./-]+\.(?:cpp|h))`", cells[4])
    rows.append({"line": number, "key": key, "value": value, "files": files})
  return rows


def below(key, parent):
  return key == parent or key.startswith(parent + "\\")


def main():
  root = sys.argv[1] if len(sys.argv) > 1 else "."
  code = Code(root)
  reads, opened, problems = find_reads(code)
  if "--list" in sys.argv:
    for r in sorted(reads, key=lambda r: (r.source.path, r.line)):
      print("%s:%d  %s  %s" % (r.source.path, r.line, r.key, r.value if r.value is not None else "<pattern>"))
    return 0
  readme = os.path.join(root, "README.md")
  rows = table_rows(readme)
  for row in rows:
    # A key cell may name the constant that holds the key.
    if re.fullmatch(r"k[A-Z]\w*", row["key"]):
      values = set(code.constants.get(row["key"], {}).values())
      if len(values) != 1:
        problems.append("README.md:%d: %s is not one string constant of the code" % (row["line"], row["key"]))
      row["key"] = values.pop() if len(values) == 1 else row["key"]
  for r in reads:
    if r.key is None:
      problems.append("%s:%d: cannot tell which key this read is below" % (r.source.path, r.line))
  known = [r for r in reads if r.key is not None]
  for r in known:
    key = normal_key(r.key)
    if r.value is None:
      if not any(row["value"].startswith("<") and r.source.path in row["files"] and below(normal_key(row["key"]), key)
                 for row in rows):
        problems.append("%s:%d reads values of %s by pattern: add a row with a <placeholder> value and the file"
                        % (r.source.path, r.line, r.key))
    elif not any(below(normal_key(row["key"]), key) and row["value"].lower() == r.value.lower() for row in rows):
      problems.append("%s:%d reads %s \\ %s: no row in the settings table of README.md"
                      % (r.source.path, r.line, r.key, r.value))
  for key, spelled in sorted(opened.items()):
    if not any(below(normal_key(row["key"]), key) for row in rows):
      problems.append("the code opens %s: no row in the settings table of README.md" % spelled)
  for row in rows:
    key = normal_key(row["key"])
    where = "README.md:%d" % row["line"]
    if not row["files"]:
      problems.append("%s: the \"read by\" cell names no source file" % where)
    for path in row["files"]:
      if not os.path.isfile(os.path.join(root, path)):
        problems.append("%s: %s does not exist" % (where, path))
    if row["value"].startswith("<"):
      if not any(r.value is None and r.source.path in row["files"] and below(key, normal_key(r.key)) for r in known):
        problems.append("%s: no file it names reads values of %s by pattern" % (where, row["key"]))
    elif not any(r.value is not None and r.value.lower() == row["value"].lower() and below(key, normal_key(r.key))
                 for r in known):
      problems.append("%s: no code reads %s \\ %s" % (where, row["key"], row["value"]))
  for p in sorted(set(problems)):
    print(p)
  if problems:
    print("settings table: %d problem(s); see \"Adding a setting\" in README.md" % len(set(problems)))
    return 1
  print("settings table: %d rows match the %d values the code reads" % (len(rows), len(known)))
  return 0


if __name__ == "__main__":
  sys.exit(main())
