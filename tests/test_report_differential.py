"""Reports of generated invalid values, against a file of reports made by an
earlier build (tests/report_cases.py writes it).

`validate` answers a valid value from the verdict alone and walks a refused
one again to build its report; the reports must be the ones the collecting
and failing-fast walks built when they were the only walk.  The values mix
unions (nested ones too), recursive schemas, records with and without a
catch-all key clause, dicts, sets, dataclasses, complements and
deterministic predicates, none with shared objects.
"""

import json

import pytest

import report_cases
from tessaron import ValidationError

FIXTURE = json.loads(report_cases.FIXTURE.read_text())
EXPECTED = FIXTURE["reports"]
BLOCKS = 8


def test_fixture_matches_generator():
    assert FIXTURE["seed"] == report_cases.SEED
    assert FIXTURE["cases"] == report_cases.CASES


@pytest.mark.parametrize("block", range(BLOCKS))
def test_reports_unchanged(block):
    mismatches = []
    for i in range(block, report_cases.CASES, BLOCKS):
        validator, value = report_cases.case(i)
        full, first = report_cases.reports(validator, value)
        want = EXPECTED.get(str(i))
        if want is None:
            if full is not None or first is not None:
                mismatches.append((i, "member refused", full))
            continue
        if full != want["all"] or first != want["first"]:
            mismatches.append((i, want, full, first))
        # Failing fast reports the first failure of the full list.
        if first != full[:1]:
            mismatches.append((i, "first", full, first))
    assert mismatches == []


@pytest.mark.parametrize("block", range(BLOCKS))
def test_ensure_reports_as_validate(block):
    for i in range(block, report_cases.CASES, BLOCKS * 4):
        validator, value = report_cases.case(i)
        want = EXPECTED.get(str(i))
        if want is None:
            assert validator.ensure(value) is value
            continue
        with pytest.raises(ValidationError) as info:
            validator.ensure(value)
        got = [[x["code"], report_cases.jsonable(x["path"]), x["expected"], x["value"]] for x in info.value.errors]
        assert got == want["all"]
