// The XSLT processor is built for Node and expects its globals. They are installed from the
// browser implementations before the processor's module is evaluated; this module is only
// ever loaded together with it.
import { Buffer } from 'buffer';
import process from 'process';

const scope = globalThis as Record<string, unknown>;
scope.global ??= globalThis;
scope.Buffer ??= Buffer;
scope.process ??= process;
