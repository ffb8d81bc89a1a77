// Drives `vantoril --mcp-server` through the MCP SDK's stdio client against a test
// tool endpoint on 127.0.0.1, and sends malformed lines to a second server process.
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');

// The SDK comes from build/npm; only VANTORIL_SKIP_NPM=1 lets this test go without it.
try {
  require.resolve('@modelcontextprotocol/sdk/client/index.js');
} catch (error) {
  if (process.env.VANTORIL_SKIP_NPM !== '1') throw error;
  console.log('needs the npm peer @modelcontextprotocol/sdk (VANTORIL_SKIP_NPM=1)');
  process.exit(77);
}
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { AjvJsonSchemaValidator } = require('@modelcontextprotocol/sdk/validation/ajv');

const [program, agentToolListPath] = process.argv.slice(2);
const agentTools = JSON.parse(fs.readFileSync(agentToolListPath, 'utf8'));
const token = 'ab'.repeat(32);

// Every wait of this test is bounded by this one limit.
const limit = setTimeout(() => {
  console.error('mcp sdk test: time limit reached');
  process.exit(1);
}, 60000);

function startEndpoint() {
  const requests = [];
  const server = net.createServer((socket) => {
    let buffered = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      buffered += chunk;
      const end = buffered.indexOf('\n');
      if (end < 0) return;
      const request = JSON.parse(buffered.slice(0, end));
      requests.push(request);
      let reply;
      if (request.token !== token) reply = { error: 'Local tool authentication failed', success: false };
      else if (request.tool === 'quarryden_mcp_tools') reply = { result: { tools: agentTools }, success: true };
      else reply = { result: { echo: { arguments: request.arguments, tool: request.tool } }, success: true };
      socket.end(JSON.stringify(reply) + '\n');
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, requests, endpoint: `127.0.0.1:${server.address().port}` }));
  });
}

async function sdkSession(endpoint, requests) {
  const transport = new StdioClientTransport({
    command: program,
    args: ['--mcp-server'],
    env: { ...process.env, BRINMARSH_QUARRYDEN_ENDPOINT: endpoint, BRINMARSH_QUARRYDEN_TOKEN: token },
    stderr: 'inherit',
  });
  const client = new Client({ name: 'vantoril-test', version: '1.0.0' });
  await client.connect(transport);
  assert.deepEqual(client.getServerVersion(), { name: 'brinmarsh-quarryden', version: '0.1.4' });
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
  assert.match(client.getInstructions(), /^Quarryden app tools for this conversation\./);

  const listed = await client.listTools();
  assert.deepEqual(
    listed.tools.map((t) => t.name),
    agentTools.map((t) => t.name),
  );
  const validator = new AjvJsonSchemaValidator();
  for (const tool of listed.tools) {
    assert.deepEqual(Object.keys(tool).sort(), ['description', 'inputSchema', 'name']);
    assert.equal(tool.inputSchema.type, 'object', tool.name);
    validator.getValidator(tool.inputSchema); // throws on a schema the SDK cannot compile
  }
  const listing = requests.find((r) => r.tool === 'quarryden_mcp_tools');
  assert.equal(listing.request_id, 'mcp-tools-list');
  assert.deepEqual(listing.arguments, {});

  const called = await client.callTool({ name: 'quarryden_inspect', arguments: { section: 'tasks', id: 3 } });
  assert.equal(called.isError, false);
  assert.deepEqual(JSON.parse(called.content[0].text), {
    result: { echo: { arguments: { id: 3, section: 'tasks' }, tool: 'quarryden_inspect' } },
    success: true,
  });
  const forwarded = requests[requests.length - 1];
  assert.match(forwarded.request_id, /^mcp-[0-9a-f]{16}$/);

  const again = await client.callTool({ name: 'quarryden_inspect', arguments: { id: 3, section: 'tasks' } });
  assert.equal(requests[requests.length - 1].request_id, forwarded.request_id);
  assert.equal(again.isError, false);

  // The SDK's keep-alive ping gets the empty result it requires.
  assert.deepEqual(await client.ping(), {});

  const reserved = await client.callTool({ name: 'quarryden_mcp_tools', arguments: {} });
  assert.deepEqual(reserved, { content: [{ type: 'text', text: 'That name is not a Quarryden tool.' }], isError: true });

  await client.close();
}

function rawSession(endpoint) {
  const child = spawn(program, ['--mcp-server'], {
    env: { ...process.env, BRINMARSH_QUARRYDEN_ENDPOINT: endpoint, BRINMARSH_QUARRYDEN_TOKEN: token },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let out = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => (out += chunk));
  const overLong = JSON.stringify({ jsonrpc: '2.0', id: 4, method: 'ping', pad: 'x'.repeat(65536) });
  child.stdin.write('{\n');
  child.stdin.write(overLong + '\n');
  child.stdin.write('\n');
  child.stdin.write('{"jsonrpc":"2.0","id":5,"method":"ping"}\n');
  child.stdin.write('{"jsonrpc":"2.0","id":18446744073709551616,"method":"nothing"}\n');
  child.stdin.end('{"jsonrpc":"2.0","method":"notifications/initialized"}\n');
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('close', (code) => resolve({ code, lines: out.split('\n') }));
  });
}

(async () => {
  const { server, requests, endpoint } = await startEndpoint();
  try {
    await sdkSession(endpoint, requests);
    const raw = await rawSession(endpoint);
    assert.equal(raw.code, 0);
    assert.deepEqual(raw.lines, [
      '{"error":{"code":-32700,"message":"Frame is not valid JSON"},"id":null,"jsonrpc":"2.0"}',
      '{"error":{"code":-32600,"message":"Frame exceeds the Quarryden bridge request bound"},"id":null,"jsonrpc":"2.0"}',
      '{"id":5,"jsonrpc":"2.0","result":{}}',
      '{"error":{"code":-32601,"message":"This server implements initialize, tools/list and tools/call"},"id":18446744073709551616,"jsonrpc":"2.0"}',
      '',
    ]);
  } finally {
    server.close();
    clearTimeout(limit);
  }
  console.log('mcp sdk test passed');
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
