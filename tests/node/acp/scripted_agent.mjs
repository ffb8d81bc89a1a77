// A scripted ACP agent on the real SDK, for the client's end-to-end tests.
//
//   node scripted_agent.mjs <node_modules folder> <scenario> [ignored...]
//
// Scenarios:
//   agent           answers initialize and session/new; each prompt's text is a command (below)
//   silent          never answers initialize; says "silent after initialize" on standard error
//   crash-at-start  writes the secret to standard error and exits with 3 before any message
//   deaf            never reads its standard input
//   settings        as "agent", and its sessions advertise the models alpha, beta and broken, a
//                   "model" option and one effort option (low, medium, high); setting broken fails
//   settings-twice  as "settings" with a second effort option that also offers high
//   kiro            as "agent", with models alpha and beta, an effort option that must not be used
//                   and Kiro's effort command (levels low and high); it loads saved sessions
// The settings scenarios write each settings request they get to standard error as
// "request <method> <params as JSON>".
//
// Prompt commands of the "agent" scenario:
//   updates         two message chunks, a tool call and its update, a plan; ends "end_turn"
//   stop <reason>   one chunk "ok"; ends with that stop reason
//   fail            an error reply whose message holds the secret
//   permission      asks for permission; reports the outcome; ends "cancelled" when cancelled
//   tool            a chunk, the tool call "List files", a permission request for it; when
//                   allowed the call completes with "a.txt b.txt", else it fails; a last chunk
//   unsupported     asks the client to read a file; reports the refusal
//   slow            waits for session/cancel, then ends "cancelled"
//   crash           one chunk "partial", the secret on standard error, then exits with 3
//   oversized       a session/update line over 32 MiB, then one chunk "after"; ends "end_turn"
//   stderr          20,000 bytes and then the secret on standard error; ends "end_turn"
// The secret is the value of VANTORIL_SCRIPTED_SECRET.
import { createRequire } from 'node:module';
import path from 'node:path';
import { Readable, Writable } from 'node:stream';
import { pathToFileURL } from 'node:url';

const [modules, scenario = 'agent'] = process.argv.slice(2);
const secret = process.env.VANTORIL_SCRIPTED_SECRET ?? '';

// Never outlive a test that forgot this process.
setTimeout(() => process.exit(9), 120000).unref();

function writeRaw(stream, text) {
  return new Promise((resolve) => stream.write(text, () => resolve()));
}

if (scenario === 'crash-at-start') {
  await writeRaw(process.stderr, `starting with ${secret}\n`);
  process.exit(3);
}
if (scenario === 'deaf') {
  setInterval(() => {}, 1000);
} else {
  const sdkPath = createRequire(path.join(modules, 'package.json')).resolve('@agentclientprotocol/sdk');
  const acp = await import(pathToFileURL(sdkPath).href);
  run(acp);
}

function run(acp) {
  const cancelled = new Map();  // session id → resolve of the waiting prompt
  let sessions = 0;

  const chunk = (client, sessionId, text) =>
    client.notify('session/update', {
      sessionId,
      update: { sessionUpdate: 'agent_message_chunk', content: { type: 'text', text } },
    });

  async function prompt({ params, client }) {
    const sessionId = params.sessionId;
    const text = params.prompt.map((block) => block.text ?? '').join('');
    const [command, argument] = text.split(' ');
    switch (command) {
      case 'updates':
        await chunk(client, sessionId, 'Hel');
        await chunk(client, sessionId, 'lo');
        await client.notify('session/update', {
          sessionId,
          update: { sessionUpdate: 'tool_call', toolCallId: 't1', title: 'Read notes.txt', kind: 'read', status: 'pending' },
        });
        await client.notify('session/update', {
          sessionId,
          update: {
            sessionUpdate: 'tool_call_update',
            toolCallId: 't1',
            status: 'completed',
            content: [{ type: 'content', content: { type: 'text', text: 'file body' } }],
          },
        });
        await client.notify('session/update', {
          sessionId,
          update: {
            sessionUpdate: 'plan',
            entries: [
              { content: 'read', priority: 'high', status: 'completed' },
              { content: 'write', priority: 'low', status: 'pending' },
            ],
          },
        });
        return { stopReason: 'end_turn' };
      case 'stop':
        await chunk(client, sessionId, 'ok');
        return { stopReason: argument };
      case 'fail':
        throw new acp.RequestError(-32000, `Agent failed with ${secret}`);
      case 'permission': {
        const answer = await client.request('session/request_permission', {
          sessionId,
          toolCall: { toolCallId: 'p1', title: 'Write notes.txt' },
          options: [
            { optionId: 'yes', name: 'Allow', kind: 'allow_once' },
            { optionId: 'no', name: 'Reject', kind: 'reject_once' },
          ],
        });
        await chunk(client, sessionId, `outcome ${answer.outcome.outcome}`);
        return { stopReason: answer.outcome.outcome === 'cancelled' ? 'cancelled' : 'end_turn' };
      }
      case 'tool': {
        await client.notify('session/update', {
          sessionId,
          update: { sessionUpdate: 'agent_message_chunk', messageId: 'm1', content: { type: 'text', text: 'Listing the files.' } },
        });
        await client.notify('session/update', {
          sessionId,
          update: { sessionUpdate: 'tool_call', toolCallId: 'ls1', title: 'List files', kind: 'execute', status: 'pending' },
        });
        const answer = await client.request('session/request_permission', {
          sessionId,
          toolCall: { toolCallId: 'ls1', title: 'List files' },
          options: [
            { optionId: 'yes', name: 'Allow', kind: 'allow_once' },
            { optionId: 'no', name: 'Reject', kind: 'reject_once' },
          ],
        });
        const allowed = answer.outcome.outcome === 'selected' && answer.outcome.optionId === 'yes';
        await client.notify('session/update', {
          sessionId,
          update: allowed
            ? {
                sessionUpdate: 'tool_call_update',
                toolCallId: 'ls1',
                status: 'completed',
                content: [{ type: 'content', content: { type: 'text', text: 'a.txt b.txt' } }],
              }
            : { sessionUpdate: 'tool_call_update', toolCallId: 'ls1', status: 'failed' },
        });
        await client.notify('session/update', {
          sessionId,
          update: { sessionUpdate: 'agent_message_chunk', messageId: 'm2', content: { type: 'text', text: 'Done.' } },
        });
        return { stopReason: 'end_turn' };
      }
      case 'unsupported':
        try {
          await client.request('fs/read_text_file', { sessionId, path: '/etc/hostname' });
          await chunk(client, sessionId, 'read allowed');
        } catch (error) {
          await chunk(client, sessionId, `refused ${error.code} ${error.message}`);
        }
        return { stopReason: 'end_turn' };
      case 'slow':
        await new Promise((resolve) => cancelled.set(sessionId, resolve));
        return { stopReason: 'cancelled' };
      case 'crash':
        await chunk(client, sessionId, 'partial');
        await writeRaw(process.stderr, `crashing with ${secret}\n`);
        process.exit(3);
        break;
      case 'oversized': {
        const update = { sessionUpdate: 'agent_message_chunk', content: { type: 'text', text: 'x'.repeat(33 * 1048576) } };
        await writeRaw(process.stdout, JSON.stringify({ jsonrpc: '2.0', method: 'session/update', params: { sessionId, update } }) + '\n');
        await chunk(client, sessionId, 'after');
        return { stopReason: 'end_turn' };
      }
      case 'stderr':
        await writeRaw(process.stderr, 'e'.repeat(20000) + '\n' + secret + '\n');
        return { stopReason: 'end_turn' };
      default:
        throw new acp.RequestError(-32602, `Unknown scripted command: ${text}`);
    }
  }

  const option = (id, category, currentValue, values) => ({
    type: 'select', id, name: id, category, currentValue, options: values.map((value) => ({ value, name: value })),
  });
  const options = [];
  if (scenario === 'settings' || scenario === 'settings-twice') {
    options.push(option('model', 'model', 'alpha', ['alpha', 'beta', 'broken']));
    options.push(option('effort', 'thought_level', 'medium', ['low', 'medium', 'high']));
  }
  if (scenario === 'settings-twice') options.push(option('depth', 'reasoning', 'high', ['high']));
  if (scenario === 'kiro') options.push(option('effort', 'thought_level', 'low', ['low', 'high']));
  const models = {
    currentModelId: 'alpha',
    availableModels: ['alpha', 'beta', 'broken'].map((modelId) => ({ modelId, name: modelId })),
  };
  const settingsScenario = ['settings', 'settings-twice', 'kiro'].includes(scenario);

  async function setting({ method, params }) {
    if (settingsScenario) await writeRaw(process.stderr, `request ${method} ${JSON.stringify(params)}\n`);
    switch (method) {
      case 'session/set_config_option': {
        if (params.value === 'broken') throw new acp.RequestError(-32000, 'Model broken is unavailable');
        const changed = options.find((o) => o.id === params.configId);
        if (changed) changed.currentValue = params.value;
        return { configOptions: options };
      }
      case 'session/set_model':
        if (params.modelId === 'broken') throw new acp.RequestError(-32000, 'Model broken is unavailable');
        models.currentModelId = params.modelId;
        return {};
      case '_kiro.dev/commands/options':
        return { options: [{ value: 'low' }, { value: 'high' }] };
      case '_kiro.dev/commands/execute':
        return { success: true };
      default:
        throw new acp.RequestError(-32601, `Method not found: ${method}`);
    }
  }

  const app = acp.agent({ name: 'vantoril-scripted-agent' })
    .onRequest('initialize', async ({ params }) => {
      if (scenario === 'silent') {
        await writeRaw(process.stderr, 'silent after initialize\n');
        await new Promise(() => {});
      }
      return {
        protocolVersion: Math.min(params.protocolVersion, acp.PROTOCOL_VERSION),
        agentCapabilities: { loadSession: scenario === 'kiro' },
        authMethods: [],
      };
    })
    .onRequest('session/new', async () => {
      const sessionId = `scripted-${++sessions}`;
      return settingsScenario ? { sessionId, models, configOptions: options } : { sessionId };
    })
    .onRequest('session/load', async ({ params }) => {
      await writeRaw(process.stderr, `request session/load ${JSON.stringify(params)}\n`);
      return { models, configOptions: options };
    })
    .onRequest('*', setting)
    .onRequest('session/prompt', prompt)
    .onNotification('session/cancel', async ({ params }) => {
      cancelled.get(params.sessionId)?.();
      cancelled.delete(params.sessionId);
    });
  const connection = app.connect(acp.ndJsonStream(Writable.toWeb(process.stdout), Readable.toWeb(process.stdin)));
  connection.closed.then(() => process.exit(0));
}
