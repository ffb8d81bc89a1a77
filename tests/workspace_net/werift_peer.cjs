// An independent WebRTC peer for interoperability tests: werift with one data
// channel negotiated on stream 0, bound to the loopback only, with no STUN
// server. Reads and writes one JSON object per line; echoes every message.
// {"announce": label} opens a further channel in band and reports its states.
//   node werift_peer.cjs <werift folder> offer|answer
const readline = require("readline");
const { RTCPeerConnection } = require(process.argv[2]);
const role = process.argv[3];

const pc = new RTCPeerConnection({
  iceServers: [],
  iceUseIpv6: false,
  iceInterfaceAddresses: { udp4: "127.0.0.1" },
  iceAdditionalHostAddresses: ["127.0.0.1"],
  maxMessageSize: 262144,
});
const channel = pc.createDataChannel("polvane-workspace-v1", {
  negotiated: true, id: 0, ordered: true, protocol: "polvane-workspace-v1",
});
const say = (object) => process.stdout.write(JSON.stringify(object) + "\n");
channel.stateChanged.subscribe((state) => { if (state === "open") say({ open: true }); });
channel.onMessage.subscribe((data) => channel.send(Buffer.isBuffer(data) ? data : Buffer.from(data)));

// The public STUN fallback is cleared before any gathering starts.
const clearStun = () => { for (const t of pc.iceTransports) t.connection.stunServer = undefined; };
// Only loopback candidates leave this process.
const loopbackOnly = (sdp) => sdp.split("\r\n")
  .filter((l) => !l.startsWith("a=candidate:") || l.split(" ")[4].startsWith("127.")).join("\r\n");
const gathered = async () => {
  while (pc.iceGatheringState !== "complete") await new Promise((r) => setTimeout(r, 10));
  return loopbackOnly(pc.localDescription.sdp);
};

const lines = readline.createInterface({ input: process.stdin });
lines.on("close", () => { pc.close(); process.exit(0); });
(async () => {
  if (role === "offer") {
    const offer = await pc.createOffer();
    clearStun();
    await pc.setLocalDescription(offer);
    say({ sdp: await gathered() });
  }
  for await (const line of lines) {
    const message = JSON.parse(line);
    if (message.announce) {
      // A channel of our own, announced in band: the other side must close it.
      const extra = pc.createDataChannel(message.announce, { id: 2 });
      extra.stateChanged.subscribe((state) => say({ announced: state }));
      continue;
    }
    if (role === "answer") {
      await pc.setRemoteDescription({ type: "offer", sdp: message.sdp });
      clearStun();
      await pc.setLocalDescription(await pc.createAnswer());
      say({ sdp: await gathered() });
    } else {
      await pc.setRemoteDescription({ type: "answer", sdp: message.sdp });
    }
  }
})().catch((error) => { say({ error: String(error) }); process.exit(1); });
