"""scripts/run/distribution-skips on small ctest logs made here, in the forms the project's tests
skip in (pytest's -rs rows, a script's exit 77, GoogleTest's GTEST_SKIP, a cmake -P test): which
skips a distribution's build may have (the needs it lacks on purpose, a Windows program's), and
which mean a build dependency is missing or the build is broken.

    /usr/bin/python3 -m pytest tests/distribution_skips_test.py
"""

import os
import tempfile

import pytest

from script_module import load_script

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
distribution_skips = load_script("distribution_skips", os.path.join(ROOT, "scripts", "run", "distribution-skips"))

RULE = "-" * 58
LACKS = "SKIPPED [1] ../../tests/e2e_test.py:92: {row} needs what this run lacks: {needs}"
ROOT_ROW = LACKS.format(row="'read-only-existing-file' (read-only existing file)",
                        needs="ROOT (root and setpriv): run the tests as root, with setpriv (Debian's util-linux)")
LOCALE_ROW = LACKS.format(row="'LC_ALL-tr_TR.UTF-8' (LC_ALL=tr_TR.UTF-8)",
                          needs="TURKISH_LOCALE (the tr_TR.UTF-8 locale): make the locale; LOCPATH, if set, must "
                                "lead to it")
WINDOWS_ROW = LACKS.format(row="'hidden-file-rewritten-in-place' (hidden file rewritten in place)",
                           needs="WINDOWS (a Windows program): a Windows program; WINDOWS_FILE_SYSTEM (Windows's "
                                 "own file system): a Windows program on Windows itself")
FAULT_HELPER_ROW = LACKS.format(row="'close-fails' (close fails)",
                                needs="FAULT_HELPER (the fault helper): build the tests on Linux x86-64 or arm64")
NO_NEED_ROW = "SKIPPED [1] ../../tests/e2e_test.py:120: not today"
GO_SKIP = "SKIP: GO (the Go toolchain): go not found on PATH; install Go (on Debian golang-go)"
GIT_SKIP = "-- SKIPPED: the cases in a git repository need git (need GIT)"
UNICODE_SCRIPT_SKIP = ("SKIPPED: the Unicode data in /usr/share/unicode is version 17.0.0; morvalen/unicode_data.h was "
                       "made from Unicode 15.0.0 (need UNICODE_DATA: Debian's unicode-data 15.0.0)")
UNICODE_GTEST_SKIP = [
    "[ RUN      ] UnicodeTest.MatchesTheUnicodeDataForEveryCodePoint",
    "./tests/unicode_test.cpp:212: Skipped",
    "the Unicode data in /usr/share/unicode is version 17.0.0; the tables were made from Unicode 15.0.0, so they",
    "are compared with data of that version only (need UNICODE_DATA)",
    "[  SKIPPED ] UnicodeTest.MatchesTheUnicodeDataForEveryCodePoint (0 ms)",
]
E2E_PASSED = ["===== 170 passed, 3 skipped in 21.20s ====="]


def block(number, name, output):
    """A test's record in LastTest.log, as ctest 3.25 writes it (a skipped test's too)."""
    return "\n".join([f"{number}/9 Testing: {name}", f"{number}/9 Test: {name}", 'Command: "/usr/bin/true"',
                      "Directory: /build/tests", f'"{name}" start time: Dec 17 23:24 UTC', "Output:", RULE,
                      *output, "<end of output>", "Test time =   0.09 sec", RULE, "Test Passed.",
                      f'"{name}" end time: Dec 17 23:24 UTC', RULE, ""])


def logs(tests, not_run=()):
    """The build's output (ctest's list of tests not run, as debhelper's ctest prints it) and
    LastTest.log, for tests given as (name, output lines)."""
    tests_log = "Start testing: Dec 17 23:22 UTC\n" + RULE + "\n" + "".join(
        block(number, name, output) for number, (name, output) in enumerate(tests, 1))
    build_log = "28: ===== 170 passed =====\n100% tests passed, 0 tests failed out of 9\n\n"
    if not_run:
        build_log += "The following tests did not run:\n" + "".join(
            f"\t{number:3} - {name} (Skipped)\n" for number, name in enumerate(not_run, 30))
    build_log += "make[1]: Leaving directory '/build'\n"
    return build_log, tests_log


E2E = ("end_to_end", [ROOT_ROW, LOCALE_ROW, WINDOWS_ROW, *E2E_PASSED])
BUILD_DEPENDENCY = "(a build dependency missing?)"

CASES = [
    pytest.param([E2E], [], "ROOT,TURKISH_LOCALE", [], id="lacking-root-and-the-locale-alone"),
    pytest.param([("end_to_end", [LOCALE_ROW, WINDOWS_ROW])], [], "ROOT,TURKISH_LOCALE",
                 ["no test skipped for lack of ROOT"], id="run-as-root"),
    pytest.param([E2E, ("go_example", [GO_SKIP])], ["go_example"], "ROOT,TURKISH_LOCALE",
                 [f"go_example: skipped for GO, which the build should have {BUILD_DEPENDENCY}"], id="go-missing"),
    pytest.param([E2E, ("program_identity", ["-- ok: archive", GIT_SKIP])], ["program_identity"],
                 "ROOT,TURKISH_LOCALE", ["program_identity: skipped for GIT"], id="git-missing"),
    pytest.param([("end_to_end", [ROOT_ROW, LOCALE_ROW, FAULT_HELPER_ROW])], [], "ROOT,TURKISH_LOCALE",
                 ["end_to_end: skipped for FAULT_HELPER"], id="a-helper-the-build-should-make"),
    pytest.param([E2E, ("UnicodeTest.MatchesTheUnicodeDataForEveryCodePoint", UNICODE_GTEST_SKIP),
                   ("unicode_tables_current", [UNICODE_SCRIPT_SKIP])],
                 ["UnicodeTest.MatchesTheUnicodeDataForEveryCodePoint", "unicode_tables_current"],
                 "ROOT,TURKISH_LOCALE,UNICODE_DATA", [], id="other-unicode-data-lacked-on-purpose"),
    pytest.param([E2E, ("UnicodeTest.MatchesTheUnicodeDataForEveryCodePoint", UNICODE_GTEST_SKIP),
                   ("unicode_tables_current", [UNICODE_SCRIPT_SKIP])],
                 ["UnicodeTest.MatchesTheUnicodeDataForEveryCodePoint", "unicode_tables_current"],
                 "ROOT,TURKISH_LOCALE", ["UnicodeTest.MatchesTheUnicodeDataForEveryCodePoint: skipped for UNICODE_DATA",
                                         "unicode_tables_current: skipped for UNICODE_DATA"],
                 id="other-unicode-data-unlooked-for"),
    pytest.param([E2E, ("go_example", ["go: nothing to do"])], ["go_example"], "ROOT,TURKISH_LOCALE",
                 ["go_example: skipped, without saying why"], id="a-test-not-run-without-a-reason"),
    pytest.param([E2E], ["man_page"], "ROOT,TURKISH_LOCALE",
                 ["man_page: skipped, and the tests' record holds no output of it"], id="a-test-not-run-unrecorded"),
    pytest.param([("end_to_end", [ROOT_ROW, LOCALE_ROW, NO_NEED_ROW])], [], "ROOT,TURKISH_LOCALE",
                 ["end_to_end: skipped naming no need: not today"], id="a-row-naming-no-need"),
]


# --tests-only, as a preset's build on a machine that lacks a need is judged: the rows its own table
# skips (here one naming no need) are not judged again; the tests ctest did not run are.
UNICODE_NOT_RUN = [("UnicodeTest.MatchesTheUnicodeDataForEveryCodePoint", UNICODE_GTEST_SKIP),
                   ("unicode_tables_current", [UNICODE_SCRIPT_SKIP])]
TESTS_ONLY_CASES = [
    pytest.param([("end_to_end", [NO_NEED_ROW, WINDOWS_ROW]), *UNICODE_NOT_RUN],
                 [name for name, _ in UNICODE_NOT_RUN], "UNICODE_DATA", [], id="tests-only-lacked-need"),
    pytest.param([("end_to_end", [NO_NEED_ROW]), *UNICODE_NOT_RUN, ("go_example", [GO_SKIP])],
                 [name for name, _ in UNICODE_NOT_RUN] + ["go_example"], "UNICODE_DATA",
                 [f"go_example: skipped for GO, which the build should have {BUILD_DEPENDENCY}"],
                 id="tests-only-another-need"),
    pytest.param([("end_to_end", [NO_NEED_ROW])], [], "UNICODE_DATA",
                 ["no test skipped for lack of UNICODE_DATA"], id="tests-only-nothing-lacked"),
]


def assert_problems(tests, not_run, lacking, expected, tests_only=False):
    found, problems = distribution_skips.skips(*logs(tests, not_run), tests_only=tests_only)
    problems += distribution_skips.problems_of(found, lacking.split(","))
    assert len(problems) == len(expected), problems
    for problem, wanted in zip(problems, expected):
        assert wanted in problem


@pytest.mark.parametrize("tests, not_run, lacking, expected", CASES)
def test_skips_and_their_problems(tests, not_run, lacking, expected):
    assert_problems(tests, not_run, lacking, expected)


@pytest.mark.parametrize("tests, not_run, lacking, expected", TESTS_ONLY_CASES)
def test_the_tests_not_run_alone(tests, not_run, lacking, expected):
    assert_problems(tests, not_run, lacking, expected, tests_only=True)


def test_every_skip_is_shown_with_its_reason():
    build_log, tests_log = logs([E2E, ("UnicodeTest.MatchesTheUnicodeDataForEveryCodePoint", UNICODE_GTEST_SKIP),
                                 ("unicode_tables_current", [UNICODE_SCRIPT_SKIP])],
                                ["UnicodeTest.MatchesTheUnicodeDataForEveryCodePoint", "unicode_tables_current"])
    found, _ = distribution_skips.skips(build_log, tests_log)
    Skip = distribution_skips.Skip
    assert found == [
        Skip("end_to_end", ROOT_ROW.split(": ", 1)[1], True),
        Skip("end_to_end", LOCALE_ROW.split(": ", 1)[1], True),
        Skip("end_to_end", WINDOWS_ROW.split(": ", 1)[1], True),
        Skip("UnicodeTest.MatchesTheUnicodeDataForEveryCodePoint",
             " ".join(UNICODE_GTEST_SKIP[2:4]), False),
        Skip("unicode_tables_current", UNICODE_SCRIPT_SKIP.split(": ", 1)[1], False),
    ]
    assert [sorted(skip.needs()) for skip in found] == [
        ["ROOT"], ["TURKISH_LOCALE"], ["WINDOWS", "WINDOWS_FILE_SYSTEM"], ["UNICODE_DATA"], ["UNICODE_DATA"]]


@pytest.fixture(name="scratch")
def fixture_scratch():
    with tempfile.TemporaryDirectory(prefix="morvalen-distribution-skips-test-") as directory:
        yield directory


def test_the_command_prints_the_skips_and_fails_on_a_problem(scratch, capsys):
    paths = [os.path.join(scratch, "build.log"), os.path.join(scratch, "LastTest.log")]
    for path, text in zip(paths, logs([E2E, ("go_example", [GO_SKIP])], ["go_example"])):
        with open(path, "w", encoding="utf-8") as log:
            log.write(text)
    assert distribution_skips.main(paths) == 1
    out, err = capsys.readouterr()
    assert out.splitlines() == ["skipped (4), each with the reason it gave:"] + [
        f"  end_to_end (a row): {row.split(': ', 1)[1]}" for row in (ROOT_ROW, LOCALE_ROW, WINDOWS_ROW)] + [
        f"  go_example: {GO_SKIP.split(': ', 1)[1]}"]
    assert err.splitlines() == [f"FAIL: go_example: skipped for GO, which the build should have {BUILD_DEPENDENCY}: "
                                f"{GO_SKIP.split(': ', 1)[1]}"]
    assert distribution_skips.main(["--lacking", "TURKISH_LOCALE,ROOT,GO", *paths]) == 0
    assert distribution_skips.main([paths[0], os.path.join(scratch, "missing.log")]) == 2
    with pytest.raises(SystemExit) as usage:
        distribution_skips.main(["--lacking", "ROOT,NO_SUCH_NEED", *paths])
    assert usage.value.code == 2
