"""Where each value sits in the input and output arrays of the plug-ins this
package calls, by the names the driver uses for them.

A library's inputs are its cell arrays, each of `cells.CELLS` values, one
after the other from position 0, then its scalars, one position each; its
outputs are cell arrays the same way (the look-ups answer one value).  The
wrappers fill the inputs by these names only, never by a bare index.
"""
import numpy as np

from . import cells


class Layout:
    """The input and output layout of one plug-in library.

    Parameters
    ----------
    arrays : sequence of str
        The input cell arrays, in the library's order.
    scalars : sequence of str
        The scalar inputs after them, in the library's order.
    outputs : sequence of str, default ()
        The output cell arrays; none for a look-up, which answers one value.
    """

    def __init__(self, arrays, scalars, outputs=()):
        self.arrays = tuple(arrays)
        self.scalars = tuple(scalars)
        self.outputs = tuple(outputs)
        self.scalar_start = len(self.arrays) * cells.CELLS
        self.inputs = self.scalar_start + len(self.scalars)

    def array_start(self, name):
        """Position of the first value of an input cell array.

        Parameters
        ----------
        name : str
            The array's name.
        """
        return self.arrays.index(name) * cells.CELLS

    def output_start(self, name):
        """Position of the first value of an output cell array.

        Parameters
        ----------
        name : str
            The array's name.
        """
        return self.outputs.index(name) * cells.CELLS

    def positions(self):
        """{name: position} of every input and output, with the sizes
        "inputs" and "outputs" and, after cell arrays, "scalars" (where they
        start)."""
        placed = {name: self.array_start(name) for name in self.arrays}
        if self.arrays:
            placed["scalars"] = self.scalar_start
        placed.update({name: self.scalar_start + k for k, name in enumerate(self.scalars)})
        placed["inputs"] = self.inputs
        placed.update({name: self.output_start(name) for name in self.outputs})
        placed["outputs"] = len(self.outputs) * cells.CELLS if self.outputs else 1
        return placed

    def scalar_block(self, values):
        """The scalar inputs in the library's order.

        Parameters
        ----------
        values : dict of str to float
            Each scalar's value by its name, every scalar once.

        Raises
        ------
        ValueError
            Naming the scalars missing or unknown: a wrapper out of step with
            its library.
        """
        _same_names("scalars", values, self.scalars)
        return np.array([float(values[name]) for name in self.scalars])

    def ordered(self, values):
        """The values for each input scalar, in the library's order: a
        look-up's state point.

        Parameters
        ----------
        values : dict of str to object
            Each scalar's value (or column of values) by its name.
        """
        _same_names("inputs", values, self.scalars)
        return [values[name] for name in self.scalars]

    def put_cells(self, inputs, arrays, start, stop):
        """Copies one run of cells into the cell arrays of the inputs.

        Parameters
        ----------
        inputs : numpy.ndarray
            The library's inputs; its cell arrays are overwritten, the
            cells past the run with zeros (inactive, empty cells).
        arrays : dict of str to numpy.ndarray
            Every input cell array by its name, flat, over all the cells.
        start, stop : int
            The run, at most `cells.CELLS` cells.
        """
        _same_names("cell arrays", arrays, self.arrays)
        inputs[:self.scalar_start] = 0.0
        n = stop - start
        for name, values in arrays.items():
            first = self.array_start(name)
            inputs[first:first + n] = values[start:stop]

    def take_cells(self, outputs, name, count):
        """The first cells of an output cell array.

        Parameters
        ----------
        outputs : numpy.ndarray
            The library's outputs.
        name : str
            The array's name.
        count : int
            How many cells.
        """
        first = self.output_start(name)
        return outputs[first:first + count]


def _same_names(what, given, expected):
    missing = [name for name in expected if name not in given]
    unknown = [name for name in given if name not in expected]
    if missing or unknown:
        raise ValueError(f"{what}: missing {missing}, unknown {unknown}")


# Seal-barrier flow: pressures in MPa, vgAlpha in 1/Pa, salinity in ppm and in
# mol NaCl per kg water; topPressureMode 2 makes topPressure a ratio to the
# base brine pressure; the reserved slot is never read.
BARRIERFLUX = Layout(
    arrays=("cellActivity", "sealPermeability", "sealThickness", "sealTemperature", "cellArea", "topPressure",
            "topCo2Saturation", "basePressure", "baseCo2Saturation"),
    scalars=("salinityPpm", "salinityMolality", "residualBrineSaturation", "residualCo2Saturation",
             "entryPressure", "maxPressure", "minPressure", "relPermModel", "bcLambda", "bubblingPressure",
             "bcWettingExponent", "bcNonwettingExponent", "vgM", "vgAlpha", "vgBeta", "vgGamma",
             "topPressureMode", "reserved", "purcellLambda", "purcellExponent", "letWettingL", "letWettingE",
             "letWettingT", "letNonwettingL", "letNonwettingE", "letNonwettingT", "letRatio", "letPcExponent"),
    outputs=("brineFlow", "co2Flow", "topBrinePressure", "topCo2SaturationCopy"))

# Analytic pressure and plume: lengths in m, rates per m, the time rates and
# the start time scaled by 1e6 against the clock.
PLUMEFIELD = Layout(
    arrays=("cellActivity", "cellX", "cellY"),
    scalars=("injectionX", "injectionY", "farFieldPressure", "pressureAmplitude", "pressureDecayRate",
             "pressureTimeRate", "saturationOffset", "saturationAmplitude", "saturationDecayRate",
             "plumeGrowthRate", "plumeInitialRadius", "plumeStartTime", "elapsedTime"),
    outputs=("plumePressure", "plumeSaturation"))

# Fractures: the density, length, aperture and strike laws, the switches,
# the stress state and the closure and dilation models' numbers.
CRACKGRID = Layout(
    arrays=("cellArea",),
    scalars=("densityMin", "densityMode", "densityMax", "lengthLogMean", "lengthLogStdDev", "apertureLogMean",
             "apertureLogStdDev", "apertureScale", "meanStrike", "strikeStdDev", "densityPercent", "fixedLength",
             "fixedAperture", "useStress", "maxHorizontalStress", "minHorizontalStress", "maxStressStrike",
             "porePressure", "closureLimitStress", "closureStiffness", "residualApertureFraction",
             "dilationModel", "jointRoughness", "jointWallStrength", "residualFrictionAngle", "dilationShape",
             "dilationStressFactor", "dilationOffset", "dilationExponent", "expDilationScale",
             "expDilationRate", "expDilationOffset", "criticalStressBlend"),
    outputs=("fracturePermeability", "fracturePorosity", "fractureCount"))

# The look-ups' state point: pressure (MPa), temperature (degC), and for the
# solubility the NaCl molality (mol/kg).
DISSOLVTAB = Layout(arrays=(), scalars=("pressure", "temperature", "molality"))
RHOTAB = Layout(arrays=(), scalars=("pressure", "temperature"))

LAYOUTS = {"barrierflux": BARRIERFLUX, "plumefield": PLUMEFIELD, "crackgrid": CRACKGRID,
           "dissolvtab": DISSOLVTAB, "rhotab": RHOTAB}
