// Added to a copy of a nuvek-batch chart page by .ci/chart.sh: once the page
// is laid out, writes where Chromium drew the plot areas and limit lines,
// and what the table of flagged points holds, into the page as
// JSON for .ci/chart_check.py to read from the dumped DOM.
window.addEventListener("load", () => {
  const box = (element) => {
    const r = element.getBoundingClientRect();
    return [r.left + window.scrollX, r.top + window.scrollY, r.right + window.scrollX, r.bottom + window.scrollY];
  };
  const chartOf = (element) => element.closest("svg").dataset.chart;
  const found = { areas: [], limits: [], rows: [] };
  for (const area of document.querySelectorAll("rect.plot-area")) {
    found.areas.push({ chart: area.dataset.chart, box: box(area) });
  }
  for (const line of document.querySelectorAll("line.limit")) {
    found.limits.push({ chart: chartOf(line), kind: line.dataset.limit, value: Number(line.dataset.value),
      box: box(line) });
  }
  for (const row of document.querySelectorAll("table.flags tr[data-p]")) {
    found.rows.push({ point: Number(row.dataset.p), rules: row.dataset.r,
      cells: Array.from(row.cells, (cell) => cell.textContent), box: box(row) });
  }
  const out = document.createElement("pre");
  out.id = "probe";
  out.textContent = JSON.stringify(found);
  document.body.appendChild(out);
});
