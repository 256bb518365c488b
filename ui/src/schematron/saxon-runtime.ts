// Loaded on demand: the processor is about a megabyte and only the checking screens need it.
import './node-globals';
import SaxonJS from 'saxon-js';

export default SaxonJS;
