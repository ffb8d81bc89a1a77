// Checks argument objects against the tool schemas that the program lists, with
// the MCP SDK's own validator (Ajv), as a client that validates calls would.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');

// The SDK comes from build/npm; only VANTORIL_SKIP_NPM=1 lets this test go without it.
try {
  require.resolve('@modelcontextprotocol/sdk/validation/ajv');
} catch (error) {
  if (process.env.VANTORIL_SKIP_NPM !== '1') throw error;
  console.log('needs the npm peer @modelcontextprotocol/sdk (VANTORIL_SKIP_NPM=1)');
  process.exit(77);
}
const { AjvJsonSchemaValidator } = require('@modelcontextprotocol/sdk/validation/ajv');

const [cataloguePath, agentListPath] = process.argv.slice(2);
const catalogue = JSON.parse(fs.readFileSync(cataloguePath, 'utf8'));
const agentList = JSON.parse(fs.readFileSync(agentListPath, 'utf8'));
const ajv = new AjvJsonSchemaValidator();

function validatorOf(list, name) {
  const entry = list.find((e) => e.name === name);
  assert.ok(entry, `${name} is listed`);
  return ajv.getValidator(entry.inputSchema);
}

const roles = ['orchestrator', 'planner', 'builder', 'writer', 'reviewer', 'explorer', 'watcher', 'advisor'];
const link = { operation: 'add_link', expected_revision: 'r1' };
const help = { op: 'request_help', task_id: 4, reason: 'stuck' };

// [tool, arguments, admitted]
const cases = [
  ['quarryden_task', { command: help }, true],
  ['quarryden_task', { command: { ...help, id: 'c1' } }, false],
  ['quarryden_task', { command: { ...help, op: 'no_such_command' } }, false],
  ['quarryden_task', {}, false],
  ['quarryden_task', { command: help, extra: 1 }, false],

  ['quarryden_collaboration', { ...link, from_role: null, to_role: null }, true],
  ['quarryden_collaboration', { ...link, from_role: 'builder', to_role: 'advisor' }, true],
  ['quarryden_collaboration', { ...link, from_role: 'null' }, false],
  ['quarryden_collaboration', { ...link, to_role: 'manager' }, false],
  ['quarryden_collaboration', { operation: 'set_roles', expected_revision: 'r', agent: 'A', roles }, true],
  ['quarryden_collaboration', { operation: 'set_roles', expected_revision: 'r', roles: ['planner', 'planner'] }, false],
  ['quarryden_collaboration', { operation: 'set_roles', expected_revision: 'r', roles: [...roles, 'writer'] }, false],
  ['quarryden_collaboration', { operation: 'set_roles', expected_revision: 'r', agent: '' }, false],
  ['quarryden_collaboration', { ...link, label: 'x'.repeat(100) }, true],
  ['quarryden_collaboration', { ...link, label: 'x'.repeat(101) }, false],
  ['quarryden_collaboration', { ...link, expected_revision: '' }, false],
  ['quarryden_collaboration', { operation: 'add_link' }, false],

  ['quarryden_manager', { operation: 'pause', room: 'Lab', expected_revision: 0 }, true],
  ['quarryden_manager', { operation: 'resume', room: 'Lab', expected_revision: 3 }, true],
  ['quarryden_manager', { operation: 'pause', room: 'Lab' }, false],
  ['quarryden_manager', { operation: 'resume', room: 'Lab', expected_revision: -1 }, false],
  ['quarryden_manager', { operation: 'configure', room: 'Lab', expected_revision: 1, policy: { any: [1] } }, true],
  ['quarryden_manager', { operation: 'configure', room: 'Lab', expected_revision: 1, policy: 'p' }, false],
  ['quarryden_manager', { operation: 'promote', room: 'Lab', expected_revision: 1 }, false],

  ['quarryden_task_field', { action: 'reinline', task_id: 1, expected_task_revision: 1, field: 'description' }, true],
  ['quarryden_task_field', { action: 'move_to_plan', task_id: 0, expected_task_revision: 1, field: 'description' }, false],
  ['quarryden_task_field', { action: 'move_to_plan', task_id: 1, expected_task_revision: 1, field: 'title' }, false],

  ['quarryden_plan', { operation: 'write', title: 'T', content: 'x'.repeat(8192) }, true],
  ['quarryden_plan', { operation: 'write', title: 'T', content: 'x'.repeat(8193) }, false],
  ['quarryden_plan', { operation: 'read', name: 'a', offset: 0, limit: 0 }, true],
  ['quarryden_plan', { operation: 'delete', name: 'a' }, false],
  ['quarryden_plan', { operation: 'list', owner: 'me' }, false],

  ['quarryden_workspace', {}, true],
  ['quarryden_workspace', { room: 'Lab' }, false],

  ['quarryden_plugin', { operation: 'list', name: 'n'.repeat(32) }, true],
  ['quarryden_plugin', { operation: 'list', name: 'n'.repeat(33) }, false],
  ['quarryden_plugin', { operation: 'register', args: Array(64).fill('a') }, true],
  ['quarryden_plugin', { operation: 'register', args: Array(65).fill('a') }, false],
  ['quarryden_plugin', { operation: 'register', args: ['a'.repeat(4097)] }, false],
  ['quarryden_plugin', { operation: 'eval', script: 's'.repeat(65536) }, true],
  ['quarryden_plugin', { operation: 'eval', script: 's'.repeat(65537) }, false],
  ['quarryden_plugin', { operation: 'register', env: { PATH: 'v'.repeat(4096), 'any name!': '', x: 'y' } }, true],
  ['quarryden_plugin', { operation: 'register', env: { PATH: 'v'.repeat(4097) } }, false],
  ['quarryden_plugin', { operation: 'register', env: { N: 1 } }, false],
  ['quarryden_plugin', { operation: 'call', name: 'p', tool: 't'.repeat(257) }, false],
  ['quarryden_plugin', { operation: 'call', name: 'p', tool: 't', arguments: { a: 1 } }, true],
  ['quarryden_plugin', { operation: 'launch' }, false],
  ['quarryden_plugin', { name: 'p' }, false],

  ['application_connections', {}, true],
  ['application_connections', { connection_id: 'c' }, false],
];

for (const list of [catalogue, agentList]) {
  for (const [tool, args, admitted] of cases) {
    const result = validatorOf(list, tool)(args);
    assert.equal(result.valid, admitted, `${tool} ${JSON.stringify(args).slice(0, 120)}: ${result.errorMessage}`);
  }
}

// The plan tool's description states the content limit the schema holds.
assert.match(catalogue.find((e) => e.name === 'quarryden_plan').description, /limited to 8 KiB per call/);

// The application tools close the catalogue, in this order.
assert.deepEqual(
  catalogue.slice(-4).map((e) => e.name),
  ['application_connections', 'application_actions', 'application_observe', 'application_invoke'],
);
console.log(`tool schemas: ${cases.length * 2} cases`);
