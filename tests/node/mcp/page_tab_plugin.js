// A plugin whose panel is a web page, for the window tests, built on the MCP
// SDK (found through NODE_PATH). Its view is the address PAGE_URL; its tool
// "echo" answers "echo: <text>" and "record" writes what the page reports.
// PAGE_LOG gets "started" once and one line per call, so a test can wait for
// the page's traffic. With PAGE_BLOCKS_LATER set, every view after the first
// is blocks instead of the page.
'use strict';

const fs = require('fs');
const { McpServer } = require('@modelcontextprotocol/sdk/server/mcp.js');
const { StdioServerTransport } = require('@modelcontextprotocol/sdk/server/stdio.js');
const { z } = require('zod');

const log = (line) => {
  if (process.env.PAGE_LOG) fs.appendFileSync(process.env.PAGE_LOG, line + '\n');
};
log('started');

const server = new McpServer({ name: 'page-tab-plugin', version: '1.0.0' });
let panels = 0;
const text = (t) => ({ content: [{ type: 'text', text: t }] });

server.registerTool(
  'polvane_panel',
  { description: 'The panel', inputSchema: { action: z.string().optional(), form: z.record(z.any()).optional() } },
  async () => {
    panels += 1;
    log(`panel ${panels}`);
    if (process.env.PAGE_BLOCKS_LATER && panels > 1)
      return text(JSON.stringify({ title: 'Harbour blocks', blocks: [{ type: 'status', text: 'Back to blocks', tone: '#2a7f62' }] }));
    return text(JSON.stringify({ title: 'Harbour page', url: process.env.PAGE_URL }));
  },
);
server.registerTool('echo', { description: 'Echoes', inputSchema: { text: z.string() } }, async ({ text: t }) => {
  log(`echo ${t}`);
  return text(`echo: ${t}`);
});
server.registerTool('record', { description: 'Records', inputSchema: { line: z.string() } }, async ({ line }) => {
  log(`record ${line}`);
  return text('recorded');
});

server.connect(new StdioServerTransport()).catch((error) => {
  console.error('page tab plugin:', error);
  process.exit(1);
});
