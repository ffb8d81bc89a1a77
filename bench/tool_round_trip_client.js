// The MCP SDK's stdio client, timed one tool call at a time for the benchmark
// that started it. Usage: node tool_round_trip_client.js TOOL ARGUMENTS_JSON
// SERVER_COMMAND [SERVER_ARGUMENTS...]. The server inherits this environment.
// Each standard-input line "call" runs one tools/call and answers the seconds
// it took; "show" runs one and answers its result as one JSON line;
// "parallel N" starts N calls at once and answers the seconds until all were
// answered, the median call's seconds and the slowest call's.
'use strict';

const readline = require('node:readline');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const [tool, argumentsText, command, ...serverArgs] = process.argv.slice(2);
const toolArguments = JSON.parse(argumentsText);

async function main() {
  const transport = new StdioClientTransport({ command, args: serverArgs, env: { ...process.env }, stderr: 'inherit' });
  const client = new Client({ name: 'vantoril-bench', version: '1.0.0' });
  await client.connect(transport);
  process.stdout.write('ready\n');

  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    if (line.startsWith('parallel ')) {
      const count = Number(line.slice('parallel '.length));
      const started = process.hrtime.bigint();
      const took = await Promise.all(
        Array.from({ length: count }, async () => {
          const result = await client.callTool({ name: tool, arguments: toolArguments }, undefined, { timeout: 120000 });
          if (result.isError) throw new Error(JSON.stringify(result));
          return Number(process.hrtime.bigint() - started) / 1e9;
        }),
      ).catch((error) => error);
      if (took instanceof Error) {
        process.stdout.write('error ' + String(took.message).replace(/\n/g, ' ') + '\n');
        continue;
      }
      took.sort((a, b) => a - b);
      const all = Number(process.hrtime.bigint() - started) / 1e9;
      process.stdout.write(`${all} ${took[Math.floor(count / 2)]} ${took[count - 1]}\n`);
      continue;
    }
    const started = process.hrtime.bigint();
    const result = await client.callTool({ name: tool, arguments: toolArguments });
    const elapsed = Number(process.hrtime.bigint() - started) / 1e9;
    if (line === 'show') process.stdout.write(JSON.stringify(result) + '\n');
    else if (result.isError) process.stdout.write('error ' + JSON.stringify(result) + '\n');
    else process.stdout.write(`${elapsed}\n`);
  }
  await client.close();
}

main().catch((error) => {
  process.stdout.write('error ' + String(error && error.stack ? error.stack : error).replace(/\n/g, ' ') + '\n');
  process.exit(1);
});
