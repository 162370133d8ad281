// Validates the release's CycloneDX bills of materials (scripts/make/write-sbom writes them) with the
// CycloneDX project's own library, @cyclonedx/cyclonedx-library, pinned with the peers it needs by
// tools/package.json and tools/package-lock.json and installed with npm ci (no download at run
// time):
//   NODE_PATH=DIR/node_modules node tools/validate_sboms.cjs FILE.cdx.json...
// Each file must be a CycloneDX 1.5 JSON document that the library's strict JSON validator accepts
// against the 1.5 schema; every licence expression in it must be one that the library's licence
// factory accepts (it checks them with spdx-expression-parse: SPDX's own identifiers and
// exceptions only; the schema checks a licence id, not an expression); every purl must parse with
// the package-url project's own parser (packageurl-js) and read back to the same text, and its
// name and version must be its component's (its namespace the component's group, if any); every
// bom-ref must be unique and every dependency and composition must name one.
// Prints each problem as FILE: MESSAGE; exits 1 when a file is invalid, 2 when the library cannot
// load or run.
"use strict";
const fs = require("fs");

function load() {
  const CDX = require("@cyclonedx/cyclonedx-library");
  if (CDX.Validation.JsonStrictValidator.cannot !== false) {
    throw new Error(CDX.Validation.JsonStrictValidator.cannot.message);
  }
  const { PackageURL } = require("packageurl-js");
  const licences = new CDX.Contrib.License.Factories.LicenseFactory(
    require("spdx-expression-parse"));
  const validator = new CDX.Validation.JsonStrictValidator(CDX.Spec.Version.v1dot5);
  return { CDX, PackageURL, licences, validator };
}

// Every component of the document, its own sub-components and the tools' too, with a path to it.
function* components(document) {
  const stack = [];
  const metadata = document.metadata || {};
  if (metadata.component) stack.push(["metadata.component", metadata.component]);
  const tools = metadata.tools && !Array.isArray(metadata.tools) ? metadata.tools.components : [];
  (tools || []).forEach((c, i) => stack.push([`metadata.tools.components[${i}]`, c]));
  (document.components || []).forEach((c, i) => stack.push([`components[${i}]`, c]));
  while (stack.length) {
    const [where, component] = stack.shift();
    yield [where, component];
    (component.components || []).forEach((c, i) =>
      stack.push([`${where}.components[${i}]`, c]));
  }
}

// A purl must parse, read back to the same text (written in the package-url project's canonical
// form, it names one thing one way), and name the component itself: its name and version, and
// its group, if it has one.
function purlProblems(name, component, PackageURL) {
  let purl;
  try {
    purl = PackageURL.fromString(component.purl);
  } catch (error) {
    return [`${name}: purl ${JSON.stringify(component.purl)}: ${error.message}`];
  }
  const problems = [];
  const again = purl.toString();
  if (again !== component.purl) {
    problems.push(`${name}: purl ${JSON.stringify(component.purl)} reads back as ` +
      JSON.stringify(again));
  }
  // A group is the purl's namespace; a component may have none where the namespace is a
  // vendor's name (pkg:deb/debian/...), which scanners would otherwise read into its name.
  const fields = [["group", "namespace"], ["name", "name"], ["version", "version"]];
  for (const [field, part] of fields) {
    if (field === "group" && component.group === undefined) continue;
    if ((component[field] || undefined) !== (purl[part] || undefined)) {
      problems.push(`${name}: ${field} ${JSON.stringify(component[field])}, its purl's ` +
        JSON.stringify(purl[part]));
    }
  }
  return problems;
}

// The problems the schema leaves to the reader.
function beyondSchema(document, { PackageURL, licences }) {
  const problems = [];
  const refs = new Set();
  for (const [where, component] of components(document)) {
    const name = `${where} (${component.name})`;
    if (component["bom-ref"] !== undefined) {
      if (refs.has(component["bom-ref"])) {
        problems.push(`${name}: bom-ref ${JSON.stringify(component["bom-ref"])} is not unique`);
      }
      refs.add(component["bom-ref"]);
    }
    for (const choice of component.licenses || []) {
      if (choice.expression === undefined) continue;
      try {
        licences.makeExpression(choice.expression);
      } catch (error) {
        const cause = error.cause ? `: ${error.cause.message}` : "";
        problems.push(`${name}: ${JSON.stringify(choice.expression)} is not an SPDX licence ` +
          `expression${cause}`);
      }
    }
    if (component.purl !== undefined) {
      problems.push(...purlProblems(name, component, PackageURL));
    }
  }
  for (const dependency of document.dependencies || []) {
    for (const ref of [dependency.ref, ...(dependency.dependsOn || [])]) {
      if (!refs.has(ref)) {
        problems.push(`dependencies: ${JSON.stringify(ref)} is no component's bom-ref`);
      }
    }
  }
  for (const composition of document.compositions || []) {
    for (const ref of [...(composition.assemblies || []), ...(composition.dependencies || [])]) {
      if (!refs.has(ref)) {
        problems.push(`compositions: ${JSON.stringify(ref)} is no component's bom-ref`);
      }
    }
  }
  return problems;
}

async function validate(file, tools) {
  let text, document;
  try {
    text = fs.readFileSync(file, "utf8");
    document = JSON.parse(text);
  } catch (error) {
    return [`cannot be read as JSON: ${error.message}`];
  }
  if (document === null || typeof document !== "object" || document.specVersion !== "1.5") {
    const version = JSON.stringify(document && document.specVersion);
    return [`not a CycloneDX 1.5 document (specVersion ${version})`];
  }
  const errors = await tools.validator.validate(text);
  if (errors !== null) {
    // The library returns ajv's errors: where in the document, and what the schema wanted.
    const list = Array.isArray(errors) ? errors : [errors];
    // A list of allowed values (SPDX's identifiers) is shown by its length only.
    const brief = (params) => JSON.stringify(params, (key, value) =>
      Array.isArray(value) && value.length > 8 ? `(${value.length} values)` : value);
    return list.map((e) => (e && e.message !== undefined)
      ? `schema: ${e.instancePath || "/"} ${e.message}` +
        (e.params && Object.keys(e.params).length ? ` ${brief(e.params)}` : "")
      : `schema: ${JSON.stringify(e)}`);
  }
  return beyondSchema(document, tools);
}

async function main(files) {
  const tools = load();
  let invalid = 0;
  for (const file of files) {
    const problems = await validate(file, tools);
    for (const problem of problems) console.log(`${file}: ${problem}`);
    if (problems.length) {
      console.log(`${file}: INVALID`);
      invalid += 1;
    } else {
      console.log(`${file}: valid CycloneDX 1.5`);
    }
  }
  return invalid === 0 ? 0 : 1;
}

if (process.argv.length < 3) {
  console.error("usage: NODE_PATH=DIR/node_modules node tools/validate_sboms.cjs FILE.cdx.json...");
  process.exit(2);
}
main(process.argv.slice(2)).then(
  (status) => process.exit(status),
  (error) => {
    console.error(`validate_sboms: cannot validate: ${error.stack || error}`);
    console.error("validate_sboms: install tools/package-lock.json's packages with npm ci and " +
      "name their node_modules in NODE_PATH");
    process.exit(2);
  });
