// Writes fsrs_vectors.json: next states computed by an independent FSRS-6 implementation, so that
// our scheduler is checked against numbers it did not produce. Run once, by hand:
//
//   mkdir -p /tmp/fsrs-vectors && cd /tmp/fsrs-vectors && npm init -y &&
//   npm install @open-spaced-repetition/binding@0.5.0 &&
//   NODE_PATH=/tmp/fsrs-vectors/node_modules node <this dir>/make_fsrs_vectors.cjs > <this dir>/fsrs_vectors.json
//
// Non-finite parameters are written as the strings "NaN", "Infinity" and "-Infinity".
const { FSRSBinding, BindingMemoryState } = require('@open-spaced-repetition/binding');

const DEFAULTS = [0.212, 1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194, 0.001, 1.8722, 0.1666, 0.796,
  1.4835, 0.0614, 0.2629, 1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542];
const TRAINED = [0.3081, 1.5102, 3.1427, 10.2215, 6.9033, 0.6217, 2.4049, 0.0121, 1.7106, 0.1398, 0.9127,
  1.6219, 0.0703, 0.3104, 1.8312, 0.5236, 2.1047, 0.6129, 0.1803, 0.0921, 0.2733];
const OUT_OF_RANGE = [150, -1, 0.0001, 120, 12, 5, 0, 1, 5, 1, 4, 6, 0.5, 1.2, 5, 1.5, 0.5, 3, 3, 1, 0.05];
const FSRS5 = [0.40255, 1.18385, 3.173, 15.69105, 7.1949, 0.5345, 1.4604, 0.0046, 1.54575, 0.1192, 1.01925,
  1.9395, 0.11, 0.29605, 2.2698, 0.2315, 2.9898, 0.51655, 0.6621];
const FSRS45 = [0.4872, 1.4003, 3.7145, 13.8206, 5.1618, 1.2298, 0.8975, 0.031, 1.6474, 0.1367, 1.0461,
  2.1072, 0.0793, 0.3246, 1.587, 0.2272, 2.8755];

const parameterSets = {
  defaults: [],
  default_list: DEFAULTS,
  trained: TRAINED,
  out_of_range: OUT_OF_RANGE,
  fsrs5_19: FSRS5,
  fsrs45_17: FSRS45,
};
const rejected = [
  DEFAULTS.slice(0, 20), [...DEFAULTS, 0.1], [1], DEFAULTS.slice(0, 18),
  [...DEFAULTS.slice(0, 20), NaN], [Infinity, ...DEFAULTS.slice(1)], [...DEFAULTS.slice(0, 5), -Infinity, ...DEFAULTS.slice(6)],
];

const states = [null, [0.212, 6.4133], [2.3065, 2.118], [1, 1], [5, 5], [10, 10], [0.5, 7.3], [120, 3.2],
  [0.001, 1], [36500, 10], [0.0005, 0.5], [0, 5], [50000, 11], [5, -3], [Infinity, 5]];
const elapsedDays = [0, 1, 2, 10, 100, 1000];
const retentions = [0.9, 0.8, 0.97];

const encode = (x) => (Number.isFinite(x) ? x : String(x));
const outcome = (s) => ({ stability: s.memory.stability, difficulty: s.memory.difficulty, interval: s.interval });

const vectors = [];
for (const [name, params] of Object.entries(parameterSets)) {
  const fsrs = new FSRSBinding(params);
  for (const state of states) {
    for (const days of elapsedDays) {
      for (const retention of retentions) {
        if (retention !== 0.9 && name !== 'defaults' && name !== 'trained') continue;
        const memory = state && new BindingMemoryState(state[0], state[1]);
        const next = fsrs.nextStates(memory, retention, days);
        vectors.push({
          parameters: name, state: state && state.map(encode), desired_retention: retention, elapsed_days: days,
          again: outcome(next.again), hard: outcome(next.hard), good: outcome(next.good), easy: outcome(next.easy),
        });
      }
    }
  }
}
for (const params of rejected) {
  let accepted = true;
  try { new FSRSBinding(params); } catch (e) { accepted = false; }
  if (accepted) throw new Error('expected a rejected list: ' + params);
}
const out = {
  generator: '@open-spaced-repetition/binding 0.5.0',
  parameter_sets: Object.fromEntries(Object.entries(parameterSets).map(([k, v]) => [k, v.map(encode)])),
  rejected_parameters: rejected.map((p) => p.map(encode)),
  vectors,
};
// One vector per line keeps the file small and its diffs readable.
const lines = vectors.map((v) => '  ' + JSON.stringify(v));
const head = ['{', ...Object.entries(out).filter(([k]) => k !== 'vectors').map(([k, v]) => ` ${JSON.stringify(k)}: ${JSON.stringify(v)},`)].join('\n');
process.stdout.write(head + '\n "vectors": [\n' + lines.join(',\n') + '\n ]\n}\n');
