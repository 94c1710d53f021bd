#!/usr/bin/env node
// Writes src/shell/contract.ts, the page's types of the page-backend
// contract, from the one declaration in src/commands/contract.json.
//   node scripts/contract.mjs          write the file
//   node scripts/contract.mjs --check  exit 1 when the file is not what it would write

import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as prettier from 'prettier';

const here = dirname(fileURLToPath(import.meta.url));
const source = resolve(here, '../../src/commands/contract.json');
const target = resolve(here, '../src/shell/contract.ts');

const PRIMITIVES = {
  string: 'string',
  bool: 'boolean',
  uint32: 'number',
  uint64: 'number',
  int64: 'number',
  number: 'number',
  null: 'null',
  json: 'unknown',
};

function fail(text) {
  console.error(`contract: ${text}`);
  process.exit(2);
}

const contract = JSON.parse(readFileSync(source, 'utf8'));
const typeNames = new Set(Object.keys(contract.types ?? {}));

// The TypeScript of one type expression.
function tsType(expression, where) {
  const parts = expression.split('|').map((part) => part.trim());
  return parts
    .map((part) => {
      if (part.startsWith('"')) {
        if (!/^"[^"\\]*"$/.test(part)) fail(`${where}: bad literal ${part}`);
        return `'${part.slice(1, -1)}'`;
      }
      const array = part.endsWith('[]');
      const base = array ? part.slice(0, -2) : part;
      let ts = PRIMITIVES[base];
      if (ts === undefined) {
        if (!typeNames.has(base)) fail(`${where}: unknown type ${base}`);
        ts = base;
      }
      return array ? `${ts}[]` : ts;
    })
    .join(' | ');
}

const nullable = (expression) => expression.split('|').some((part) => part.trim() === 'null');
const key = (name) => (/^[A-Za-z_][A-Za-z0-9_]*$/.test(name) ? name : `'${name}'`);

function fields(object, where, optionalNulls) {
  const lines = [];
  for (const [name, expression] of Object.entries(object)) {
    const optional = optionalNulls && nullable(expression) ? '?' : '';
    lines.push(`  ${key(name)}${optional}: ${tsType(expression, `${where}.${name}`)};`);
  }
  return lines;
}

const out = [
  '// Generated from src/commands/contract.json by ui/scripts/contract.mjs; do not',
  '// edit. The page-backend contract: answers and payloads as the backend sends',
  '// them, arguments as the page sends them (a key that may be null may also be',
  '// left out).',
  '',
];

for (const [name, shape] of Object.entries(contract.types ?? {})) {
  out.push(`export interface ${name} {`, ...fields(shape, name, false), '}', '');
}

out.push('export interface Commands {');
for (const [name, command] of Object.entries(contract.commands ?? {})) {
  if (!/^[a-z]+(_[a-z]+)*$/.test(name)) fail(`command name ${name}`);
  const args = Object.keys(command.args ?? {}).length
    ? `{\n${fields(command.args, name, true)
        .map((line) => `  ${line}`)
        .join('\n')}\n    }`
    : 'Record<string, never>';
  out.push(`  ${name}: {`, `    args: ${args};`, `    answer: ${tsType(command.answer, name)};`, '  };');
}
out.push('}', '');
out.push('export type CommandName = keyof Commands;', '');
out.push(
  `export const COMMAND_NAMES: readonly CommandName[] = [${Object.keys(contract.commands ?? {})
    .map((name) => `'${name}'`)
    .join(', ')}];`,
  '',
);

out.push('export interface Events {');
for (const [name, event] of Object.entries(contract.events ?? {})) {
  if (!/^[a-z0-9]+(-[a-z0-9]+)*$/.test(name)) fail(`event name ${name}`);
  out.push(`  '${name}': ${tsType(event.payload, name)};`);
}
out.push('}', '');
out.push('export type EventName = keyof Events;', '');

const codes = Object.keys(contract.errors ?? {});
for (const code of codes) if (!/^[a-z]+(-[a-z]+)*$/.test(code)) fail(`error code ${code}`);
out.push(
  '// The codes a failed command may carry beside its sentence.',
  `export type ErrorCode = ${codes.length ? codes.map((code) => `'${code}'`).join(' | ') : 'never'};`,
  '',
);

const options = (await prettier.resolveConfig(target)) ?? {};
const text = await prettier.format(out.join('\n'), { ...options, filepath: target });
// Every named failure of the backend, from its definition in src/:
// Failure kName{"code", "sentence"}.
function backendFailures() {
  const failures = [];
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (/\.(hpp|cpp)$/.test(entry.name)) {
        const text = readFileSync(path, 'utf8');
        const definition = /Failure\s+(k\w+)\s*\{\s*"([^"]*)"\s*,\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\}/g;
        for (const match of text.matchAll(definition)) {
          const sentence = [...match[3].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((part) => part[1]).join('');
          failures.push({
            name: match[1],
            code: match[2],
            sentence,
            path: path.slice(source.length - 'src/commands/contract.json'.length),
          });
        }
      }
    }
  };
  walk(resolve(here, '../../src'));
  return failures;
}

// One sentence per code and one code per sentence; every code the contract
// declares is a code of the backend.
function checkFailures() {
  const problems = [];
  const byCode = new Map();
  const bySentence = new Map();
  for (const failure of backendFailures()) {
    if (!/^[a-z]+(-[a-z]+)*$/.test(failure.code))
      problems.push(`${failure.name} (${failure.path}): code "${failure.code}"`);
    const sentence = byCode.get(failure.code);
    if (sentence !== undefined && sentence !== failure.sentence) {
      problems.push(`"${failure.code}" names two sentences: "${sentence}" and "${failure.sentence}" (${failure.name})`);
    }
    byCode.set(failure.code, failure.sentence);
    const code = bySentence.get(failure.sentence);
    if (code !== undefined && code !== failure.code) {
      problems.push(`"${failure.sentence}" has two codes: ${code} and ${failure.code} (${failure.name})`);
    }
    bySentence.set(failure.sentence, failure.code);
  }
  for (const code of codes) {
    if (!byCode.has(code)) problems.push(`the contract declares "${code}", which no failure of the backend carries`);
  }
  return problems;
}

if (process.argv.includes('--check')) {
  const problems = checkFailures();
  for (const problem of problems) console.error(`contract: ${problem}`);
  if (problems.length) process.exit(1);
  let current;
  try {
    current = readFileSync(target, 'utf8');
  } catch {
    current = '';
  }
  if (current !== text) {
    console.error(
      'ui/src/shell/contract.ts is not what src/commands/contract.json gives: run node ui/scripts/contract.mjs',
    );
    process.exit(1);
  }
} else {
  writeFileSync(target, text);
}
