// A plugin MCP server for launch tests: records how it was started (its
// arguments and its whole environment, as one JSON object written whole to
// the file named by its first argument), then serves one tool over stdio.
// Its second argument is the node_modules folder that holds the MCP SDK.
import fs from 'node:fs';
import { createRequire } from 'node:module';

const [record, modules] = process.argv.slice(2);
const require = createRequire(`${modules}/`);
const { McpServer } = require('@modelcontextprotocol/sdk/server/mcp.js');
const { StdioServerTransport } = require('@modelcontextprotocol/sdk/server/stdio.js');

const part = `${record}.${process.pid}.part`;
fs.writeFileSync(part, JSON.stringify({ argv: process.argv.slice(2), env: process.env }));
fs.renameSync(part, record);

const server = new McpServer({ name: 'recording-plugin', version: '1.0.0' });
server.tool('recorded_ping', 'Answers pong', async () => ({ content: [{ type: 'text', text: 'pong' }] }));
await server.connect(new StdioServerTransport());
