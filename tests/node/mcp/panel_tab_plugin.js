// A panel plugin for the window tests, built on the MCP SDK (found through
// NODE_PATH). Its view never changes between answers, so the window settles:
// a form whose one field is seeded with "dock 4", a heading, a table, a
// chart, a terminal block and a card. PANEL_REFRESH_EVERY asks for automatic refreshes.
// PANEL_LOG, when set, gets "started" once and "call N {arguments}" for
// every panel call, so a test can wait for the plugin's traffic.
// PANEL_KIND=gauges shows instead two buttons, a meter and a bar chart; its
// "long" action answers a view over the block limit, its "huge" action an
// answer over 4 MiB; it logs "started N", counting its starts.
'use strict';

const fs = require('fs');
const { McpServer } = require('@modelcontextprotocol/sdk/server/mcp.js');
const { StdioServerTransport } = require('@modelcontextprotocol/sdk/server/stdio.js');
const { z } = require('zod');

const log = (line) => {
  if (process.env.PANEL_LOG) fs.appendFileSync(process.env.PANEL_LOG, line + '\n');
};
const gauges = process.env.PANEL_KIND === 'gauges';
if (gauges) {
  let before = '';
  try {
    before = fs.readFileSync(process.env.PANEL_LOG, 'utf8');
  } catch (error) {}
  log(`started ${before.split('\n').filter((line) => line.startsWith('started')).length + 1}`);
} else {
  log('started');
}

function gaugesView(action) {
  if (action === 'huge') return 'x'.repeat(4300000);
  const buttons = [
    { type: 'button', label: 'Long view', action: 'long' },
    { type: 'button', label: 'Send a huge answer', action: 'huge' },
  ];
  if (action === 'long') {
    const lines = [];
    for (let i = 1; i <= 248; i += 1) lines.push({ type: 'text', text: `line ${i}` });
    return JSON.stringify({ title: 'Harbour gauges',
      blocks: [...buttons, ...lines, { type: 'button', label: 'Back to normal', action: '' }] });
  }
  return JSON.stringify({
    title: 'Harbour gauges',
    blocks: [
      ...buttons,
      { type: 'meter', label: 'Crane load', fraction: 0.42, detail: '42 %' },
      { type: 'chart', kind: 'bar', labels: ['Mon', 'Tue', 'Wed', 'Thu'],
        series: [{ name: 'ships', values: [3, 5, 2, 4] }], height: 160 },
    ],
  });
}

const server = new McpServer({ name: 'panel-tab-plugin', version: '1.0.0' });
const refreshEvery = Number(process.env.PANEL_REFRESH_EVERY || '0');
let calls = 0;

server.registerTool(
  'polvane_panel',
  { description: 'The panel', inputSchema: { action: z.string().optional(), form: z.record(z.any()).optional() } },
  async (args) => {
    calls += 1;
    log(`call ${calls} ${JSON.stringify(args)}`);
    if (gauges) return { content: [{ type: 'text', text: gaugesView(args.action) }] };
    const view = {
      title: 'Harbour board',
      refresh_every: refreshEvery,
      blocks: [
        { type: 'form', id: 'note', fields: [{ name: 'text', value: 'dock 4' }], submit: 'Save note' },
        { type: 'heading', text: 'Berths today' },
        { type: 'text', text: 'Three ships are expected before noon.' },
        { type: 'badges', items: [{ text: 'tide high', tone: 'ok' }, { text: 'crane 2 down', tone: 'warn' }] },
        {
          type: 'table',
          columns: ['Ship', 'Berth', 'Arrives'],
          rows: [{ cells: ['Aurora', '4', '08:30'] }, { cells: ['Meridian', '2', '10:15'] }],
        },
        {
          type: 'chart',
          kind: 'bar',
          labels: ['Mon', 'Tue', 'Wed', 'Thu'],
          series: [{ name: 'ships', values: [3, 5, 2, 4] }],
          height: 120,
        },
        {
          type: 'terminal',
          id: 'berth-log',
          command: '/bin/sh',
          args: ['-c', 'echo berth log ready; exec sleep 600'],
          height: 90,
        },
        { type: 'card', title: 'Harbour note', blocks: [{ type: 'text', text: 'Crane 2 is back on Friday.' }] },
      ],
    };
    return { content: [{ type: 'text', text: JSON.stringify(view) }] };
  },
);

server.connect(new StdioServerTransport()).catch((error) => {
  console.error('panel tab plugin:', error);
  process.exit(1);
});
