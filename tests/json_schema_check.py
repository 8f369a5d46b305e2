"""Validates the encoder's output against the generated JSON Schema with an independent validator.

Usage: json_schema_check.py SCHEMA SAMPLE_PROGRAM [STRICT_PROGRAM]

SAMPLE_PROGRAM prints one sample a line as "<definition name><TAB><JSON>"; every line must
validate against that definition of SCHEMA (draft 2020-12). A few altered samples must not, so
that a schema too loose to reject anything fails this check too.

STRICT_PROGRAM reads such lines and prints, for each, whether the strict decode accepts it
("accepted", or "rejected<TAB><reason>"). On a table of documents, the samples complete and
sparse (a member left out at the top, deep inside, or all of them), the strict decode and the
schema must both give the verdict the table expects.
"""
import copy
import json
import subprocess
import sys

import jsonschema


def validator_for(schema, definition):
    return jsonschema.Draft202012Validator({
        "$schema": schema["$schema"],
        "$ref": "#/$defs/" + definition,
        "$defs": schema["$defs"],
    })


def main():
    schema_path, program = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    jsonschema.Draft202012Validator.check_schema(schema)
    lines = subprocess.run([program], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    failures = []
    kinds = set()
    for number, line in enumerate(lines, 1):
        definition, text = line.split("\t", 1)
        kinds.add(definition)
        document = json.loads(text)
        validator = validator_for(schema, definition)
        errors = list(validator.iter_errors(document))
        if errors:
            failures.append(f"sample {number} ({definition}): {errors[0].message}")
        # The root schema takes every top-level record too.
        if definition in schema_root_kinds(schema):
            if not jsonschema.Draft202012Validator(schema).is_valid(document):
                failures.append(f"sample {number} ({definition}) fails the root schema")
        if isinstance(document, dict) and document:
            altered = dict(document, unexpectedMember=1)
            if validator.is_valid(altered):
                failures.append(f"sample {number} ({definition}) accepts an unknown member")
    if len(sys.argv) > 3:
        failures += check_strict_decode(schema, sys.argv[3], lines)
    if failures:
        print("\n".join(failures))
        return 1
    print(f"{len(lines)} samples of {len(kinds)} kinds validate")
    return 0


# Records whose members hold records (not maps of metrics, whose members are names).
NESTED_RECORDS = {"DiagnosticEvent", "IntervalFold"}


def deepest_record(document):
    """The path to an innermost record object inside `document`, along the first members and
    elements that hold objects; [] when none does."""
    for name, value in document.items():
        if isinstance(value, list) and value and isinstance(value[0], dict):
            return [name, 0] + deepest_record(value[0])
        if isinstance(value, dict) and value:
            return [name] + deepest_record(value)
    return []


def without_first_member(document, path):
    """A copy of `document` whose object at `path` lacks its first member, and that member's
    JSON Pointer; None when that object is empty."""
    result = copy.deepcopy(document)
    target = result
    for step in path:
        target = target[step]
    if not target:
        return None
    name = next(iter(target))
    del target[name]
    return result, "/" + "/".join(str(step) for step in path + [name])


def agreement_table(lines):
    """(label, definition, document, whether it is valid) for the strict-decode check."""
    table = []
    kinds = []
    for number, line in enumerate(lines, 1):
        definition, text = line.split("\t", 1)
        document = json.loads(text)
        if definition not in kinds:
            kinds.append(definition)
        table.append((f"sample {number}", definition, document, True))
        if not isinstance(document, dict):
            continue
        for name in document:
            sparse = {key: value for key, value in document.items() if key != name}
            table.append((f"sample {number} without /{name}", definition, sparse, False))
        if definition.startswith("MQE") or definition in NESTED_RECORDS:
            path = deepest_record(document)
            sparse = without_first_member(document, path) if path else None
            if sparse:
                table.append((f"sample {number} without {sparse[1]}", definition, sparse[0],
                              False))
    table += [(f"empty {definition}", definition, {}, False) for definition in kinds]
    # An interval a client could fold, written by hand with only the members it uses.
    table.append(("sparse interval", "MQEInterval",
                  {"intervalNumber": 1, "startTimeMs": 0, "durationMs": 60000,
                   "transmitAudioSessions": [{"summary": {"add1": 5}}]}, False))
    return table


def check_strict_decode(schema, program, lines):
    table = agreement_table(lines)
    requests = "".join(f"{definition}\t{json.dumps(document)}\n"
                       for _, definition, document, _ in table)
    verdicts = subprocess.run([program], input=requests, check=True, capture_output=True,
                              text=True).stdout.splitlines()
    if len(verdicts) != len(table):
        return [f"{program} answered {len(verdicts)} of {len(table)} documents"]
    failures = []
    validators = {}
    for (label, definition, document, valid), verdict in zip(table, verdicts):
        if definition not in validators:
            validators[definition] = validator_for(schema, definition)
        expected = "valid" if valid else "invalid"
        if validators[definition].is_valid(document) != valid:
            failures.append(f"{label} ({definition}): the schema does not find it {expected}")
        if (verdict == "accepted") != valid:
            failures.append(f"{label} ({definition}): the strict decode does not find it "
                            f"{expected}: {verdict}")
    if not failures:
        print(f"strict decode and schema agree on {len(table)} documents")
    return failures


def schema_root_kinds(schema):
    return {entry["$ref"].rsplit("/", 1)[1] for entry in schema["oneOf"]}


if __name__ == "__main__":
    sys.exit(main())
