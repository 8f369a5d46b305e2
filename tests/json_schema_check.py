"""Validates the encoder's output against the generated JSON Schema with an independent validator.

Usage: json_schema_check.py SCHEMA SAMPLE_PROGRAM

SAMPLE_PROGRAM prints one sample a line as "<definition name><TAB><JSON>"; every line must
validate against that definition of SCHEMA (draft 2020-12). A few altered samples must not, so
that a schema too loose to reject anything fails this check too.
"""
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
    if failures:
        print("\n".join(failures))
        return 1
    print(f"{len(lines)} samples of {len(kinds)} kinds validate")
    return 0


def schema_root_kinds(schema):
    return {entry["$ref"].rsplit("/", 1)[1] for entry in schema["oneOf"]}


if __name__ == "__main__":
    sys.exit(main())
