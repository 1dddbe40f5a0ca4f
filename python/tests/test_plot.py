"""The figures, drawn from small results folders of each form."""
import numpy as np
import pytest

from sealflow import plot

PNG = b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("folder, figures", [
    ("small", {"leakage.png", "exceedance.png", "maps.png"}),
    ("newer", {"leakage.png", "exceedance.png", "maps.png"}),
    ("merged", {"leakage.png", "exceedance.png"}),  # no per-cell results, no maps
])
def test_figures_are_drawn_from_each_form_of_results_folder(request, tmp_path, folder, figures):
    results = {"small": lambda: request.getfixturevalue("small_study").path,
               "newer": lambda: request.getfixturevalue("newer_results"),
               "merged": lambda: request.getfixturevalue("merged_results")}[folder]()
    assert plot.main([str(results), "--output", str(tmp_path)]) == 0
    assert {p.name for p in tmp_path.iterdir()} == figures
    for name in figures:
        assert (tmp_path / name).read_bytes().startswith(PNG)


def test_the_plot_command_reports_a_folder_without_results(tmp_path, capsys):
    assert plot.main([str(tmp_path)]) == 2
    assert "statistics.csv" in capsys.readouterr().err


def test_exceedance_curve_steps_down_at_each_positive_value():
    thresholds, probabilities = plot.exceedance_curve([0.0, 3.0, 1.0, 2.0])
    # P(X > x): 3/4 below 1 t, 2/4 from 1 t, 1/4 from 2 t, none from 3 t.
    assert thresholds[1:].tolist() == [1.0, 2.0, 3.0]
    assert probabilities.tolist() == [0.75, 0.5, 0.25, 0.0]
    assert np.isnan(plot.exceedance_curve([0.0, -1.0])[0][0])
