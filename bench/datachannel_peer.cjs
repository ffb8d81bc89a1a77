// A libdatachannel peer (node-datachannel) for the loss benchmarks: one
// ordered, reliable channel negotiated on stream 0, host candidates on one
// address, no STUN server. Reads and writes one JSON object per line; times
// are CLOCK_MONOTONIC nanoseconds, the clock the benchmark reads.
//   node datachannel_peer.cjs <node-datachannel folder> offer|answer <address>
//   in:  {"desc":{type,sdp}} {"cand":{c,mid}} {"send":i[,"bytes":n]} {"quit":true}
//   out: {"desc":..} {"cand":..} {"open":true} {"state":s,"ns":t} {"sent":i,"ns":t} {"got":"m<i>","n":length,"ns":t}
//        {"state":"closed","ns":t} once the channel closed; {"unsent":i,"ns":t} for a send it refused
const readline = require("readline");
const nodeDataChannel = require(process.argv[2]);
const role = process.argv[3];
const address = process.argv[4];

const now = () => process.hrtime.bigint().toString();
const say = (object) => process.stdout.write(JSON.stringify(object) + "\n");

const pc = new nodeDataChannel.PeerConnection(role, { iceServers: [], bindAddress: address, maxMessageSize: 262144 });
pc.onLocalDescription((sdp, type) => say({ desc: { type, sdp } }));
pc.onLocalCandidate((c, mid) => { if (c.includes(` ${address} `)) say({ cand: { c, mid } }); });
pc.onStateChange((s) => say({ state: s, ns: now() }));
// The answering side makes its channel once the offer is in, so that making it starts no offer of its own.
let channel = null;
const makeChannel = () => {
  channel = pc.createDataChannel("bench", { negotiated: true, id: 0 });
  channel.onOpen(() => say({ open: true }));
  channel.onClosed(() => say({ state: "closed", ns: now() }));
  // A long message is told by its first word, "m<i>", and its length.
  channel.onMessage((m) => {
    const text = m.toString();
    say({ got: text.split(" ")[0], n: text.length, ns: now() });
  });
};
if (role === "offer") makeChannel();

const lines = readline.createInterface({ input: process.stdin });
lines.on("line", (line) => {
  const m = JSON.parse(line);
  if (m.desc) {
    pc.setRemoteDescription(m.desc.sdp, m.desc.type);
    if (!channel) makeChannel();
  }
  else if (m.cand) pc.addRemoteCandidate(m.cand.c, m.cand.mid);
  else if (m.send !== undefined) {
    const head = "m" + m.send;
    const text = m.bytes ? head + " " + "x".repeat(Math.max(0, m.bytes - head.length - 1)) : head;
    const at = now();
    try {
      channel.sendMessage(text);
      say({ sent: m.send, ns: at });
    } catch (e) {
      say({ unsent: m.send, ns: at });
    }
  } else if (m.quit) {
    channel.close();
    pc.close();
    nodeDataChannel.cleanup();
    process.exit(0);
  }
});
