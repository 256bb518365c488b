// Runs one engine (the native runner or the SaxonJS oracle) on one stylesheet and a list of XML
// files and answers its JSON lines, keyed by XML path.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { here } from './inputs.mjs';

export function engineCommand(engine) {
  if (engine === 'oracle') return [process.execPath, path.join(here, 'oracle.mjs')];
  return [engine];
}

// Answers {load, byXml: Map, peakKiB, failure?}. Paths go on the command line in batches so
// that a long list never exceeds the argument limit; each batch loads the stylesheet again.
export async function runEngine(engine, sefPath, xmlPaths, { repeat = 1, batch = 400 } = {}) {
  const [cmd, ...pre] = engineCommand(engine);
  const byXml = new Map();
  let load = null;
  let peakKiB = 0;
  for (let i = 0; i < Math.max(xmlPaths.length, 1); i += batch) {
    const part = xmlPaths.slice(i, i + batch);
    const args = [...pre, ...(repeat > 1 ? ['--repeat', String(repeat)] : []), sefPath, ...part];
    const r = await run(cmd, args);
    peakKiB = Math.max(peakKiB, r.peakKiB);
    const lines = r.stdout.split('\n').filter((l) => l.trim() !== '');
    for (const line of lines) {
      let obj;
      try {
        obj = JSON.parse(line);
      } catch {
        return { load, byXml, peakKiB, failure: `not JSON: ${line.slice(0, 200)}` };
      }
      if (obj.load === false) return { load: obj, byXml, peakKiB, failure: `load failed: ${obj.error} ${obj.message ?? ''}` };
      if ('sef' in obj && 'loadMs' in obj) load ??= obj;
      else if ('xml' in obj) byXml.set(obj.xml, obj);
    }
    if (r.code !== 0) {
      return { load, byXml, peakKiB, failure: `exit status ${r.code}${r.signal ? ' signal ' + r.signal : ''}: ${r.stderr.trim().slice(0, 400)}` };
    }
  }
  return { load, byXml, peakKiB };
}

// Runs a process and samples its resident set (VmHWM of /proc) before it ends.
function run(cmd, args) {
  return new Promise((resolve) => {
    const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    let peakKiB = 0;
    const sample = () => {
      try {
        const status = fs.readFileSync(`/proc/${child.pid}/status`, 'utf8');
        const m = /VmHWM:\s+(\d+)/.exec(status);
        if (m) peakKiB = Math.max(peakKiB, Number(m[1]));
      } catch {
        // the process has ended
      }
    };
    const timer = setInterval(sample, 50);
    child.stdout.on('data', (d) => {
      stdout += d;
      sample();
    });
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', (e) => {
      clearInterval(timer);
      resolve({ code: 127, signal: null, stdout, stderr: String(e.message), peakKiB });
    });
    child.on('close', (code, signal) => {
      clearInterval(timer);
      resolve({ code, signal, stdout, stderr, peakKiB });
    });
  });
}
