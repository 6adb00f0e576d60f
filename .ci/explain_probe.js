// Added to a copy of a nuvek-explain page by .ci/explain.sh: once the page is
// laid out, writes where Chromium drew the plot areas, markers and rank labels
// into the page as JSON, for .ci/explain_check.py to read from the dumped DOM.
window.addEventListener("load", () => {
  const box = (element) => {
    const r = element.getBoundingClientRect();
    return [r.left + window.scrollX, r.top + window.scrollY, r.right + window.scrollX, r.bottom + window.scrollY];
  };
  const figureOf = (element) => {
    const svg = element.closest("svg");
    return svg.getAttribute("class") + (svg.dataset.rank ? ":" + svg.dataset.rank : "");
  };
  const found = { areas: [], markers: [], labels: [], closeups: [], rows: [] };
  // A surface page's chart: one mark a row.
  for (const mark of document.querySelectorAll(".rows-chart .row-mark")) {
    found.rows.push({ row: mark.dataset.row, worst: mark.classList.contains("worst"),
      refused: mark.classList.contains("refused"), box: box(mark) });
  }
  for (const area of document.querySelectorAll("rect.plot-area")) {
    found.areas.push({ figure: figureOf(area), box: box(area) });
  }
  for (const marker of document.querySelectorAll("circle.marker")) {
    found.markers.push({ figure: figureOf(marker), rank: Number(marker.dataset.rank),
      band: Number(marker.dataset.band), box: box(marker) });
  }
  for (const label of document.querySelectorAll("text.rank")) {
    found.labels.push({ figure: figureOf(label), text: label.textContent, box: box(label) });
  }
  for (const closeup of document.querySelectorAll("svg.closeup")) {
    found.closeups.push({ rank: Number(closeup.dataset.rank), band: Number(closeup.dataset.band), box: box(closeup) });
  }
  const out = document.createElement("pre");
  out.id = "probe";
  out.textContent = JSON.stringify(found);
  document.body.appendChild(out);
});
