#!/usr/bin/env python3
"""End-to-end checks of the built-in test runner through the developer driver.

Runs harness_driver the way an automated caller runs the standalone application
("--unit-tests --test-auto-close ..."), then checks the log lines, the JUnit file (well-formed
and valid against junit.xsd with xmllint, and its structure read with xml.etree as CI readers
read it), the crash records and the exit status.
"""

import argparse
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

PRODUCT = "QEL Prismeter v6.0.3"
THREAD = r"\[thread=0x[0-9a-f]+\]"
LINE_PATTERNS = {
    "START": re.compile(r"^TEST START   (" + THREAD + r") (.+)$"),
    "END": re.compile(r"^TEST (PASS|FAIL)    (" + THREAD + r") (.+) \((\d+\.\d{3})s\)$"),
    "CRASH": re.compile(r"^TEST CRASH   (" + THREAD + r"|\[unattributed\])(?: (.+))?$"),
    "JUNIT": re.compile(r"^TEST JUNIT   (.+)$"),
    "SUMMARY": re.compile(r"^TEST SUMMARY tests=(\d+) failures=(\d+) time=(\d+\.\d{3})s$"),
}

# The driver's sample cases: test label -> passes.
ALL_CASES = {
    "Null test :: Null": True,
    "Samples :: passes slowly": True,
    "Samples :: fails through testExpect": False,
    "Samples :: throws runtime error": False,
    "A&B <group> :: passes": True,
    "A&B <group> :: also passes": True,
}


class Check:
    def __init__(self, args):
        self.args = args
        self.failures = 0

    def expect(self, condition, message):
        if not condition:
            self.failures += 1
            print("FAILED: " + message)

    def run(self, cwd, options, crash=None, cases=None):
        env = dict(os.environ)
        env.pop("QEL_HARNESS_DRIVER_CRASH", None)
        env.pop("QEL_HARNESS_DRIVER_CASES", None)
        if crash:
            env["QEL_HARNESS_DRIVER_CRASH"] = crash
        if cases:
            env["QEL_HARNESS_DRIVER_CASES"] = cases
        command = [self.args.driver, "--unit-tests", "--test-auto-close"] + options
        print("running: " + " ".join(command) + (" (crash=%s)" % crash if crash else ""))
        result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, timeout=90,
                                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
        return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8")

    def validate_xml(self, path_or_text, what):
        if os.path.exists(path_or_text):
            command = [self.args.xmllint, "--noout", "--schema", self.args.schema, path_or_text]
            result = subprocess.run(command, capture_output=True)
        else:
            command = [self.args.xmllint, "--noout", "--schema", self.args.schema, "-"]
            result = subprocess.run(command, input=path_or_text.encode("utf-8"), capture_output=True)
        self.expect(result.returncode == 0,
                    "%s is not valid JUnit XML: %s" % (what, result.stderr.decode("utf-8", "replace")))

    def parse_lines(self, text):
        """Splits log text into (kind, match) records; fails on a line of unknown form."""
        records = []
        for line in text.splitlines():
            for kind, pattern in LINE_PATTERNS.items():
                match = pattern.match(line)
                if match:
                    records.append((kind, match))
                    break
            else:
                self.expect(False, "unexpected log line: %r" % line)
        return records

    def check_result_lines(self, records, expected_cases):
        """Every expected case has one start and one end line on the same worker, start first."""
        starts = {m.group(2): (i, m.group(1)) for i, (k, m) in enumerate(records) if k == "START"}
        ends = {m.group(3): (i, m.group(2), m.group(1), float(m.group(4)))
                for i, (k, m) in enumerate(records) if k == "END"}
        self.expect(sorted(starts) == sorted(expected_cases),
                    "start lines %s, expected %s" % (sorted(starts), sorted(expected_cases)))
        self.expect(sorted(ends) == sorted(expected_cases),
                    "result lines %s, expected %s" % (sorted(ends), sorted(expected_cases)))
        for label, passes in expected_cases.items():
            if label not in starts or label not in ends:
                continue
            start_index, start_thread = starts[label]
            end_index, end_thread, verdict, _ = ends[label]
            self.expect(start_index < end_index, "%s ends before it starts" % label)
            self.expect(start_thread == end_thread, "%s started and ended on different threads" % label)
            self.expect(verdict == ("PASS" if passes else "FAIL"), "%s reported %s" % (label, verdict))
        if "Samples :: passes slowly" in ends:
            self.expect(ends["Samples :: passes slowly"][3] >= 0.1, "the slow case took under 0.1 s")
        return starts, ends

    def check_summary(self, records, ends, tests, failures):
        self.expect(records and records[-1][0] == "SUMMARY", "the summary is not the last line")
        if not records or records[-1][0] != "SUMMARY":
            return
        summary = records[-1][1]
        self.expect(int(summary.group(1)) == tests, "summary tests=%s, expected %d" % (summary.group(1), tests))
        self.expect(int(summary.group(2)) == failures,
                    "summary failures=%s, expected %d" % (summary.group(2), failures))
        total = sum(end[3] for end in ends.values())
        self.expect(abs(float(summary.group(3)) - total) <= 0.001 * max(1, len(ends)),
                    "summary time %s is not the sum %.3f of the results" % (summary.group(3), total))

    def check_report(self, xml_text, expected_cases):
        """Layout, ordering, ids, escaping and counts of a full report."""
        lines = xml_text.split("\n")
        self.expect(lines[0] == '<?xml version="1.0" encoding="UTF-8" ?>', "declaration line: %r" % lines[0])
        self.expect(xml_text.endswith("</testsuites>\n"), "the report does not end with </testsuites> and a line feed")
        for line in lines[1:-1]:
            indent = len(line) - len(line.lstrip(" "))
            tag = line.strip().split(" ")[0].split(">")[0]
            expected_indent = {"<testsuites": 0, "</testsuites": 0, "<testsuite": 2, "</testsuite": 2,
                               "<testcase": 4, "</testcase": 4, "<failure": 6}.get(tag)
            if expected_indent is not None:
                self.expect(indent == expected_indent, "indentation %d of %r" % (indent, line))
        if any("A&B" in label for label in expected_cases):
            self.expect('name="QEL Prismeter v6.0.3 :: A&amp;B &lt;group&gt;"' in xml_text,
                        "group A&B <group> is not escaped in the suite name")

        root = ET.fromstring(xml_text.encode("utf-8"))
        failures = sum(1 for passes in expected_cases.values() if not passes)
        self.expect(root.tag == "testsuites", "root element %s" % root.tag)
        self.expect(root.get("id") == PRODUCT and root.get("name") == PRODUCT, "testsuites id/name")
        self.expect(root.get("tests") == str(len(expected_cases)), "testsuites tests=%s" % root.get("tests"))
        self.expect(root.get("failures") == str(failures), "testsuites failures=%s" % root.get("failures"))

        groups = sorted({label.split(" :: ")[0] for label in expected_cases}, key=lambda g: g.encode("utf-8"))
        suites = root.findall("testsuite")
        self.expect([s.get("name") for s in suites] == [PRODUCT + " :: " + g for g in groups],
                    "suite order %s" % [s.get("name") for s in suites])
        self.expect([s.get("id") for s in suites] == [str(i) for i in range(len(suites))], "suite ids")
        case_id = 0
        for suite, group in zip(suites, groups):
            names = sorted((label.split(" :: ", 1)[1] for label in expected_cases if label.startswith(group + " :: ")),
                           key=lambda n: n.encode("utf-8"))
            cases = suite.findall("testcase")
            self.expect([c.get("name") for c in cases] == names,
                        "cases of %s: %s, expected %s" % (group, [c.get("name") for c in cases], names))
            self.expect(suite.get("tests") == str(len(cases)), "tests count of %s" % group)
            suite_failures = 0
            suite_time = 0.0
            for case in cases:
                self.expect(case.get("id") == str(case_id), "case id %s, expected %d" % (case.get("id"), case_id))
                case_id += 1
                self.expect(case.get("classname") == suite.get("name"), "classname of %s" % case.get("name"))
                suite_time += float(case.get("time"))
                failure = case.find("failure")
                passes = expected_cases[group + " :: " + case.get("name")]
                self.expect((failure is None) == passes, "failure element of %s" % case.get("name"))
                if failure is not None:
                    suite_failures += 1
                    self.expect(failure.get("message") == "Test Failed" and failure.get("type") == "ERROR",
                                "failure attributes of %s" % case.get("name"))
            self.expect(suite.get("failures") == str(suite_failures), "failures count of %s" % group)
            self.expect(abs(float(suite.get("time")) - suite_time) <= 0.001 * max(1, len(cases)),
                        "time of suite %s" % group)
        return root

    def check_failure_texts(self, root):
        texts = {c.get("name"): c.find("failure").text for c in root.iter("testcase") if c.find("failure") is not None}
        expect_text = texts.get("fails through testExpect", "")
        self.expect(expect_text.startswith('Test failure: answer < 0 && "a \\"quoted\\" <note>"\n  File: '),
                    "testExpect failure text: %r" % expect_text)
        self.expect(re.search(r"HarnessDriver\.cpp\n  Line: \d+\n  Func: operator\(\)\n$", expect_text) is not None,
                    "testExpect failure text lines: %r" % expect_text)
        # Control characters arrive as their visible control pictures (ESC -> U+241B).
        self.expect(texts.get("throws runtime error") == "colour \u241b[31mred\u241b[0m & <bold> 'text'",
                    "exception message: %r" % texts.get("throws runtime error"))


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


def expected_crash_report(group, name):
    suite = PRODUCT + " :: " + group.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return ('<?xml version="1.0" encoding="UTF-8" ?>\n'
            '<testsuites id="%s" name="%s" tests="1" failures="1" time="0.000">\n'
            '  <testsuite id="0" name="%s" tests="1" failures="1" time="0.000">\n'
            '    <testcase id="0" classname="%s" name="%s" time="0.000">\n'
            '      <failure message="Crash" type="CRASH">Crash while running %s :: %s</failure>\n'
            '    </testcase>\n'
            '  </testsuite>\n'
            '</testsuites>\n') % (PRODUCT, PRODUCT, suite, suite, name, group, name)


def scenario_full_run(check, cwd):
    code, out, err = check.run(cwd, ["--test-thread-count=3", "--test-junit-path=report.xml"])
    check.expect(code == 1, "exit status %d, expected 1 (two cases fail)" % code)
    check.expect(out == "", "standard output is not empty: %r" % out)
    check.expect(err == "", "standard error is not empty: %r" % err)
    records = check.parse_lines(read(os.path.join(cwd, "report.xml.log")))
    _, ends = check.check_result_lines(records, ALL_CASES)
    junit = [i for i, (k, _) in enumerate(records) if k == "JUNIT"]
    check.expect(len(junit) == 1 and records[junit[0]][1].group(1) == "report.xml", "one TEST JUNIT line naming report.xml")
    if junit:
        check.expect(all(i < junit[0] for i, (k, _) in enumerate(records) if k in ("START", "END")),
                     "result lines after the JUnit line")
    check.check_summary(records, ends, len(ALL_CASES), 2)
    check.validate_xml(os.path.join(cwd, "report.xml"), "report.xml")
    root = check.check_report(read(os.path.join(cwd, "report.xml")), ALL_CASES)
    check.check_failure_texts(root)
    check.expect(sorted(os.listdir(cwd)) == ["report.xml", "report.xml.log"], "files left: %s" % os.listdir(cwd))


def scenario_stdout_only(check, cwd):
    code, out, _ = check.run(cwd, ["--test-thread-count=2"])
    check.expect(code == 1, "exit status %d, expected 1" % code)
    check.expect(os.listdir(cwd) == [], "files written without a JUnit path: %s" % os.listdir(cwd))
    start, end = out.find("<?xml"), out.find("</testsuites>\n")
    check.expect(start >= 0 and end > start, "no XML document on standard output")
    document = out[start:end + len("</testsuites>\n")]
    check.validate_xml(document, "the report on standard output")
    check.check_report(document, ALL_CASES)
    lines_before, lines_after = out[:start], out[end + len("</testsuites>\n"):]
    records = check.parse_lines(lines_before + lines_after)
    _, ends = check.check_result_lines(records, ALL_CASES)
    check.expect(not any(k == "JUNIT" for k, _ in records), "a TEST JUNIT line without a JUnit path")
    check.expect(lines_after.count("\n") == 1 and lines_after.startswith("TEST SUMMARY "),
                 "the document is not directly followed by the summary: %r" % lines_after)
    check.check_summary(records, ends, len(ALL_CASES), 2)


def scenario_substr_filter(check, cwd):
    selected = {label: passes for label, passes in ALL_CASES.items() if "passes" in label.split(" :: ")[1]}
    code, _, _ = check.run(cwd, ["--test-substr=passes", "--test-junit-path=passes.xml"])
    check.expect(code == 0, "exit status %d, expected 0 (only passing cases)" % code)
    records = check.parse_lines(read(os.path.join(cwd, "passes.xml.log")))
    _, ends = check.check_result_lines(records, selected)
    check.check_summary(records, ends, len(selected), 0)
    check.validate_xml(os.path.join(cwd, "passes.xml"), "passes.xml")
    check.check_report(read(os.path.join(cwd, "passes.xml")), selected)

    # Only test names are searched: a group name selects nothing, and the empty run still reports.
    code, _, _ = check.run(cwd, ["--test-substr=Samples", "--test-junit-path=none.xml"])
    check.expect(code == 0, "exit status %d of an empty run, expected 0" % code)
    records = check.parse_lines(read(os.path.join(cwd, "none.xml.log")))
    check.expect([k for k, _ in records] == ["JUNIT", "SUMMARY"], "lines of an empty run: %s" % [k for k, _ in records])
    check.check_summary(records, {}, 0, 0)
    check.validate_xml(os.path.join(cwd, "none.xml"), "none.xml")
    check.expect(read(os.path.join(cwd, "none.xml")) ==
                 '<?xml version="1.0" encoding="UTF-8" ?>\n'
                 '<testsuites id="%s" name="%s" tests="0" failures="0" time="0.000">\n</testsuites>\n' % (PRODUCT, PRODUCT),
                 "report of an empty run")


def scenario_single_thread(check, cwd):
    code, _, _ = check.run(cwd, ["--test-thread-count=1", "--test-junit-path=one.xml"])
    check.expect(code == 1, "exit status %d, expected 1" % code)
    records = check.parse_lines(read(os.path.join(cwd, "one.xml.log")))
    check.check_result_lines(records, ALL_CASES)
    threads = {m.group(1) for k, m in records if k == "START"}
    check.expect(len(threads) == 1, "one worker ran the cases on %d threads" % len(threads))
    kinds = [k for k, _ in records if k in ("START", "END")]
    check.expect(kinds == ["START", "END"] * len(ALL_CASES), "cases overlapped on one worker: %s" % kinds)


def scenario_null_tests(check, cwd):
    code, _, _ = check.run(cwd, ["--null-unit-tests", "--test-junit-path=null.xml"])
    check.expect(code == 0, "exit status %d, expected 0" % code)
    records = check.parse_lines(read(os.path.join(cwd, "null.xml.log")))
    _, ends = check.check_result_lines(records, {"Null test :: Null": True})
    check.check_summary(records, ends, 1, 0)


def scenario_bad_thread_count(check, cwd):
    for value in ["--test-thread-count=0", "--test-thread-count=-3", "--test-thread-count=abc",
                  "--test-thread-count", "--test-thread-count=99999"]:
        code, out, err = check.run(cwd, [value])
        check.expect(code == 1, "%s: exit status %d, expected 1" % (value, code))
        check.expect(("[PluginTests] " + value.split("=")[0]) in err and err.count("\n") == 1,
                     "%s: no one-line note on standard error: %r" % (value, err))
        records = check.parse_lines(out[:out.find("<?xml")] + out[out.find("</testsuites>\n") + 14:])
        check.check_result_lines(records, ALL_CASES)


def scenario_unwritable_junit(check, cwd):
    path = "missing-folder/report.xml"
    code, out, err = check.run(cwd, ["--test-junit-path=" + path])
    check.expect(code == 1, "exit status %d, expected 1" % code)
    check.expect(err == "[PluginTests] Failed to write JUnit XML: %s\n" % path, "standard error: %r" % err)
    start, end = out.find("<?xml"), out.find("</testsuites>\n")
    check.expect(start >= 0 and end > start, "the report did not fall back to standard output")
    check.check_report(out[start:end + len("</testsuites>\n")], ALL_CASES)
    records = check.parse_lines(out[:start] + out[end + len("</testsuites>\n"):])
    _, ends = check.check_result_lines(records, ALL_CASES)
    check.expect(not any(k == "JUNIT" for k, _ in records), "a TEST JUNIT line for a file that was not written")
    check.check_summary(records, ends, len(ALL_CASES), 2)


def scenario_crash_worker(check, cwd):
    code, out, _ = check.run(cwd, ["--test-thread-count=2", "--test-junit-path=crash.xml"], crash="worker")
    check.expect(code == -signal.SIGSEGV, "exit status %d, expected death by SIGSEGV" % code)
    check.expect(out == "", "standard output is not empty: %r" % out)
    records = check.parse_lines(read(os.path.join(cwd, "crash.xml.log")))
    crashes = [m for k, m in records if k == "CRASH"]
    check.expect(len(crashes) == 1, "%d crash lines, expected 1" % len(crashes))
    # Other workers may still log a line after the crash line, before the process dies.
    check.expect(not any(k in ("JUNIT", "SUMMARY") for k, _ in records), "a report after a crash")
    if crashes:
        check.expect(crashes[0].group(2) == "Samples :: crashes", "crash attributed to %r" % crashes[0].group(2))
        starts = [m for k, m in records if k == "START" and m.group(2) == "Samples :: crashes"]
        check.expect(len(starts) == 1 and starts[0].group(1) == crashes[0].group(1),
                     "the crash line's thread is not the crashing case's worker")
    check.validate_xml(os.path.join(cwd, "crash.xml"), "crash.xml")
    check.expect(read(os.path.join(cwd, "crash.xml")) == expected_crash_report("Samples", "crashes"),
                 "one-case crash report:\n" + read(os.path.join(cwd, "crash.xml")))


def scenario_crash_worker_stdout(check, cwd):
    code, out, _ = check.run(cwd, ["--test-substr=crash"], crash="worker")
    check.expect(code == -signal.SIGSEGV, "exit status %d, expected death by SIGSEGV" % code)
    check.expect(os.listdir(cwd) == [], "files written without a JUnit path: %s" % os.listdir(cwd))
    records = check.parse_lines(out)
    check.expect([k for k, _ in records] == ["START", "CRASH"], "lines: %s" % [k for k, _ in records])
    if len(records) == 2:
        check.expect(records[1][1].group(1) == records[0][1].group(1) and
                     records[1][1].group(2) == "Samples :: crashes", "crash line %r" % records[1][1].group(0))


def scenario_crash_message(check, cwd):
    report = os.path.join(cwd, "kept.xml")
    with open(report, "w") as f:
        f.write("previous report\n")
    code, _, _ = check.run(cwd, ["--test-junit-path=kept.xml"], crash="message")
    check.expect(code == -signal.SIGSEGV, "exit status %d, expected death by SIGSEGV" % code)
    check.expect(read(os.path.join(cwd, "kept.xml.log")) == "TEST CRASH   [unattributed]\n",
                 "log: %r" % read(os.path.join(cwd, "kept.xml.log")))
    check.expect(read(report) == "previous report\n", "an unattributed crash replaced the JUnit file")


# The framework's own cases (QEL_HARNESS_DRIVER_CASES=framework), all expected to pass.
FRAMEWORK_CASES = {
    "SQLite test :: SQLite": True,
    "QEL Common :: Common parameter reset exclusions": True,
    "QEL Common :: Common registered parameter reset coverage": True,
    "QEL Common :: Common audio processor state": True,
    "QEL Common :: Common running statistics": True,
    "QEL Common :: Common plugin window pool": True,
    "QEL Common :: Common ramp crossfade": True,
    "QEL Common :: Common update feed parsing": True,
}


def scenario_framework_cases(check, cwd):
    code, out, err = check.run(cwd, ["--test-thread-count=4", "--test-junit-path=framework.xml"], cases="framework")
    check.expect(code == 0, "exit status %d, expected 0" % code)
    check.expect(err == "", "standard error is not empty: %r" % err)
    records = check.parse_lines(read(os.path.join(cwd, "framework.xml.log")))
    _, ends = check.check_result_lines(records, FRAMEWORK_CASES)
    check.check_summary(records, ends, len(FRAMEWORK_CASES), 0)
    check.validate_xml(os.path.join(cwd, "framework.xml"), "framework.xml")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--xmllint", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--scenario", required=True)
    args = parser.parse_args()
    scenario = globals().get("scenario_" + args.scenario)
    if scenario is None:
        print("unknown scenario " + args.scenario)
        return 2
    check = Check(args)
    with tempfile.TemporaryDirectory(prefix="qel-harness-") as cwd:
        scenario(check, cwd)
    print("%s: %s" % (args.scenario, "ok" if check.failures == 0 else "%d failed checks" % check.failures))
    return 0 if check.failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
